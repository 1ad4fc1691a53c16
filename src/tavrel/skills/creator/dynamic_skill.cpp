#include "tavrel/skills/creator/dynamic_skill.h"

#include <fmt/format.h>

#include "tavrel/base/arguments.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/text.h"

namespace tavrel::creator {
namespace {

using assistant::SkillStep;

std::string fill_in(std::string text, const Json& params) {
  for (const auto& param : params.items()) {
    text = replace_all(text, "{{" + param.key() + "}}", value_text(param.value()));
  }
  return text;
}

SkillStep build_step(const Json& raw, const std::string& path, const Json& params) {
  SkillStep step = SkillStep::from_dict(raw, path);
  for (Json& value : step.params) {
    if (value.is_string()) value = fill_in(value.get<std::string>(), params);
  }
  if (!params.empty()) {
    step.description =
        fill_in(read_as<std::string>(step.description, key_path(path, "description")), params);
  }
  return step;
}

}  // namespace

std::vector<SkillStep> DynamicSkill::build_steps(const Json& params) const {
  require_object(params, "params");
  std::vector<SkillStep> steps;
  for (const Json& raw : require_array(_blueprint.steps, "steps")) {
    steps.push_back(build_step(raw, fmt::format("steps[{}]", steps.size()), params));
  }
  return steps;
}

Json DynamicSkill::to_dict() const {
  Json dict = SkillDefinition::to_dict();
  dict.update({{"dynamic", true},
               {"version", _blueprint.version},
               {"reason", _blueprint.reason},
               {"steps", _blueprint.steps}});
  return dict;
}

}  // namespace tavrel::creator
