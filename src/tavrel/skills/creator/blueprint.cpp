#include "tavrel/skills/creator/blueprint.h"

#include "tavrel/base/arguments.h"

namespace tavrel::creator {

SkillBlueprint SkillBlueprint::from_dict(const Json& dict) {
  const Arguments given(dict, "skill");
  SkillBlueprint blueprint;
  given.read_into("name", blueprint.name);
  given.read_into("description", blueprint.description);
  given.read_into("app", blueprint.app);
  given.read_into("category", blueprint.category);
  given.read_into("triggers", blueprint.triggers);
  given.read_into("required_params", blueprint.required_params);
  given.read_into("optional_params", blueprint.optional_params);
  given.read_into("steps", blueprint.steps);
  given.read_into("reason", blueprint.reason);
  given.read_into("version", blueprint.version);
  return blueprint;
}

Json SkillBlueprint::to_dict() const {
  Json dict = SkillProfile::to_dict();
  dict.update({{"steps", steps}, {"reason", reason}, {"version", version}});
  return dict;
}

}  // namespace tavrel::creator
