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
    blueprint_field("name", &SkillBlueprint::name)
        .described_as("text")
        .noted("letters, digits and _, at most 64; also the name of its file"),
    blueprint_field("description", &SkillBlueprint::description)
        .described_as("text")
        .noted("what it does; must not be empty"),
    blueprint_field("app", &SkillBlueprint::app)
        .described_as("text")
        .noted("the application it works with; must not be empty"),
    blueprint_field("category", &SkillBlueprint::category)
        .described_as("text")
        .noted("one of the categories below"),
    blueprint_field("triggers", &SkillBlueprint::triggers)
        .described_as("array of text")
        .noted("words that call for it; at least one"),
    blueprint_field("required_params", &SkillBlueprint::required_params)
        .described_as("array of text"),
    blueprint_field("optional_params", &SkillBlueprint::optional_params)
        .described_as("array of text"),
    blueprint_field("steps", &SkillBlueprint::steps)
        .described_as("array of steps")
        .noted("at least one, each as below"),
    blueprint_field("reason", &SkillBlueprint::reason)
        .described_as("text")
        .noted("why it was made"),
    blueprint_field("version", &SkillBlueprint::version)
        .described_as("integer")
        .noted("set anew by each save"),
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

Json SkillBlueprint::described() { return BLUEPRINT_FIELDS.describe(); }

}  // namespace tavrel::creator
