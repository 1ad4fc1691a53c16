/// A simple skill in the form in which the skill engine runs it.
#pragma once

#include <vector>

#include "tavrel/skills/creator/blueprint.h"

namespace tavrel::creator {

/// A skill created at runtime from a JSON blueprint.
class DynamicSkill final : public assistant::SkillDefinition {
 public:
  explicit DynamicSkill(SkillBlueprint blueprint)
      : SkillDefinition(blueprint), _blueprint(std::move(blueprint)) {}

  /// Fills `params` into each step's description and its text arguments, one parameter after
  /// another, so a value may hold the placeholder of a later one. Other placeholders stay.
  ///
  /// Throws `TypeError` when `params`, a step or a step's arguments are no object.
  [[nodiscard]] std::vector<assistant::SkillStep> build_steps(const Json& params) const override;

  /// The content of the skill's file.
  [[nodiscard]] Json to_dict() const override;

 private:
  SkillBlueprint _blueprint;
};

}  // namespace tavrel::creator
