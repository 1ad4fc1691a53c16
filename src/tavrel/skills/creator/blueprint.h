/// The description from which a simple skill, a fixed sequence of desktop operations, is made.
#pragma once

#include "tavrel/base/json.h"
#include "tavrel/platform/assistant/skill_engine.h"

namespace tavrel::creator {

/// A blueprint for a new skill before it's created.
///
/// Its fields hold whatever the model or a saved file gave, of any kind; judging them is the job of
/// `SkillCreator::validate_blueprint`.
struct SkillBlueprint : assistant::SkillProfile {
  /// Records with the fields of a `SkillStep`, in whose texts `{{name}}` stands for a parameter.
  Json steps = Json::array();
  Json reason = "";
  Json version = 1;

  /// A default stands in for a missing key only, not for null. Other keys are ignored.
  static SkillBlueprint from_dict(const Json& dict);
  [[nodiscard]] Json to_dict() const;
};

}  // namespace tavrel::creator
