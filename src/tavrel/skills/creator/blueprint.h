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

  /// The blueprint that a caller describes. A default stands in for a missing key only, not for
  /// null. Throws `TypeError` for a key that names no field, in the blueprint or in one of its
  /// steps, naming it under `path`.
  static SkillBlueprint from_dict(const Json& dict, std::string_view path = {});
  /// The blueprint of a skill file, whose other keys, such as "dynamic", are passed over.
  static SkillBlueprint from_stored_dict(const Json& dict);
  [[nodiscard]] Json to_dict() const;
  /// Each field with its kind, default and what it is for, for the help.
  static Json described();
};

}  // namespace tavrel::creator
