#include "tavrel/skills/creator/dynamic_skill.h"

#include "tavrel/base/arguments.h"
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

SkillStep build_step(const Arguments& raw, const Json& params) {
  SkillStep step;
  raw.read_into("description", step.description);
  raw.read_into("operation", step.operation);
  raw.read_into("params", step.params);
  raw.read_into("wait_after", step.wait_after);
  raw.read_into("retry_on_fail", step.retry_on_fail);
  raw.read_into("max_retries", step.max_retries);
  raw.read_into("optional", step.optional);

  require_object(step.params, "step.params");
  for (Json& value : step.params) {
    if (value.is_string()) value = fill_in(value.get<std::string>(), params);
  }
  if (!params.empty()) {
    step.description = fill_in(read_as<std::string>(step.description, "step.description"), params);
  }
  return step;
}

}  // namespace

std::vector<SkillStep> DynamicSkill::build_steps(const Json& params) const {
  require_object(params, "params");
  std::vector<SkillStep> steps;
  for (const Json& raw : require_array(_blueprint.steps, "steps")) {
    steps.push_back(build_step(Arguments(raw, "step"), params));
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
