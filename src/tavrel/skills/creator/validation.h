/// What is wrong with a skill, all of it at once, in words that let the model repair it.
#pragma once

#include <string>
#include <vector>

#include "tavrel/skills/creator/blueprint.h"

namespace tavrel::creator {

using Problems = std::vector<std::string>;

/// Throws `TypeError` when a part is of a kind that cannot be judged, such as a step that is no
/// object.
Problems blueprint_problems(const SkillBlueprint& blueprint);

/// Compiles the code without running it. Throws `TypeError` for a name that is no text.
Problems python_skill_problems(const SkillBlueprint& skill, const std::string& code);

}  // namespace tavrel::creator
