#include "tavrel/skills/creator/blueprint.h"

#include <fmt/format.h>

#include "tavrel/base/fields.h"

namespace tavrel::creator {
namespace {

template <typename Member>
constexpr Field<SkillBlueprint, Json> blueprint_field(std::string_view key, Member member) {
  return field<SkillBlueprint, Json>(key, member);
}

constexpr RecordFields BLUEPRINT_FIELDS{
    RecordRules{.name = "skill"},
    blueprint_field("name", &SkillBlueprint::name),
    blueprint_field("description", &SkillBlueprint::description),
    blueprint_field("app", &SkillBlueprint::app),
    blueprint_field("category", &SkillBlueprint::category),
    blueprint_field("triggers", &SkillBlueprint::triggers),
    blueprint_field("required_params", &SkillBlueprint::required_params),
    blueprint_field("optional_params", &SkillBlueprint::optional_params),
    blueprint_field("steps", &SkillBlueprint::steps),
    blueprint_field("reason", &SkillBlueprint::reason),
    blueprint_field("version", &SkillBlueprint::version),
};

}  // namespace

SkillBlueprint SkillBlueprint::from_dict(const Json& dict, std::string_view path) {
  SkillBlueprint blueprint = BLUEPRINT_FIELDS.read(dict, path);
  // What is not an object is the validation's to report.
  if (!blueprint.steps.is_array()) return blueprint;
  for (std::size_t i = 0; i < blueprint.steps.size(); ++i) {
    const Json& step = blueprint.steps[i];
    if (step.is_object()) {
      assistant::SKILL_STEP_FIELDS.refuse_slips(step,
                                                fmt::format("{}[{}]", key_path(path, "steps"), i));
    }
  }
  return blueprint;
}

SkillBlueprint SkillBlueprint::from_stored_dict(const Json& dict) {
  return BLUEPRINT_FIELDS.read_stored(dict);
}

Json SkillBlueprint::to_dict() const { return BLUEPRINT_FIELDS.write(*this); }

}  // namespace tavrel::creator
