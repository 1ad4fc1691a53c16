// The two roads by which `SkillCreator` makes a skill.

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/shared_file.h"
#include "tavrel/base/text.h"
#include "tavrel/skills/creator/creator.h"
#include "tavrel/skills/creator/skill_files.h"
#include "tavrel/skills/creator/validation.h"

namespace tavrel::creator {
namespace {

/// The members of a Python skill's record, which has code in place of steps.
constexpr auto PYTHON_SKILL_KEYS = std::to_array<KnownKey>({{.key = "type"},
                                                            {.key = "name"},
                                                            {.key = "code"},
                                                            {.key = "description"},
                                                            {.key = "app"},
                                                            {.key = "category"},
                                                            {.key = "triggers"},
                                                            {.key = "required_params"},
                                                            {.key = "optional_params"},
                                                            {.key = "reason"}});

Creation refusal(std::string message) { return {false, std::move(message), nullptr}; }

Creation refusal(std::string_view what, const std::exception& error) {
  return refusal(fmt::format("{}: {}", what, error_text(error)));
}

Creation refusal(const Problems& problems) {
  return refusal("Validation failed:\n  - " + join(problems, "\n  - "));
}

ImprovementAction action_for(std::int64_t version) {
  return version == 1 ? ImprovementAction::CREATED : ImprovementAction::UPDATED;
}
const char* verb_for(std::int64_t version) { return version > 1 ? "Updated" : "Created"; }

SkillBlueprint python_blueprint(const Arguments& data) {
  // Its keys were judged as a Python skill's: the blueprint takes the fields that the two share.
  SkillBlueprint skill = SkillBlueprint::from_stored_dict(data.json());
  skill.steps = Json::array();
  skill.version = 1;
  skill.app = data.get<Json>("app", "python");
  skill.reason = data.get<Json>("reason", "Agent created this Python skill");
  return skill;
}

Json python_metadata(const SkillBlueprint& skill, const fs::path& script, std::int64_t version) {
  Json metadata{{"name", skill.name}, {"type", "python"}};
  metadata.update(skill.SkillProfile::to_dict());
  metadata.update(
      {{"script", script.filename().native()}, {"version", version}, {"reason", skill.reason}});
  return metadata;
}

}  // namespace

std::pair<bool, Problems> SkillCreator::validate_blueprint(const SkillBlueprint& blueprint) {
  Problems problems = blueprint_problems(blueprint);
  return {problems.empty(), std::move(problems)};
}

Creation SkillCreator::create_skill(SkillBlueprint& blueprint, SkillRegistry* registry) {
  if (const auto [ok, problems] = validate_blueprint(blueprint); !ok) return refusal(problems);

  const auto name = blueprint.name.get<std::string>();
  const fs::path file = _skills_dir / (name + ".json");
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_skills_dir);
  } catch (const std::exception& error) {
    return refusal("Failed to save skill", error);
  }
  std::optional<StoredSkill> stored;
  try {
    stored = read_stored(file);
  } catch (const std::exception& error) {
    return refusal("Failed to save skill", error);
  }
  if (const auto next = next_version(stored->record)) {
    blueprint.version = *next;
    LOG.info("Updating existing skill {} to v{}", name, *next);
  }
  const auto version = read_as<std::int64_t>(blueprint.version, "version");

  const auto skill = std::make_shared<const DynamicSkill>(blueprint);
  try {
    set_aside_if_damaged(file, *stored);
    replace_file(file, dump_indented(skill->to_dict()), stored->original);
  } catch (const std::exception& error) {
    return refusal("Failed to save skill", error);
  }
  LOG.info("Saved skill to {}", file.native());

  if (registry != nullptr) {
    registry->register_(skill);
    LOG.info("Hot-loaded skill {} into live registry", name);
  }
  _improvement_log.note({.action = action_for(version),
                         .skill_name = name,
                         .reason = is_truthy(blueprint.reason)
                                       ? blueprint.reason
                                       : "Agent decided to create this skill",
                         .details = {{"version", version},
                                     {"steps", blueprint.steps.size()},
                                     {"category", blueprint.category},
                                     {"app", blueprint.app},
                                     {"triggers", blueprint.triggers}}});
  return {true,
          fmt::format("{} skill '{}' v{} ({} steps, category: {}). It's now available for use.",
                      verb_for(version), name, version, blueprint.steps.size(),
                      value_text(blueprint.category)),
          skill};
}

Creation SkillCreator::create_from_dict(const Json& data, SkillRegistry* registry) {
  const Arguments given(data, "data");
  if (member(data, "type") == "python") {
    try {
      refuse_slips(data, "data", PYTHON_SKILL_KEYS);
    } catch (const TypeError& error) {
      return refusal("Invalid skill data", error);
    }
    return _create_python_skill(given);
  }
  try {
    Json simple = data;
    simple.erase("type");  // Any type but "python" is a simple skill.
    SkillBlueprint blueprint = SkillBlueprint::from_dict(simple, "data");
    blueprint.version = 1;  // Versions are ours to count.
    return create_skill(blueprint, registry);
  } catch (const std::exception& error) {
    return refusal("Invalid skill data", error);
  }
}

Creation SkillCreator::_create_python_skill(const Arguments& data) {
  const SkillBlueprint skill = python_blueprint(data);
  const std::string code = data.get<bool>("code", false) ? data.get<std::string>("code") : "";
  if (const Problems problems = python_skill_problems(skill, code); !problems.empty()) {
    return refusal(problems);
  }

  const auto name = skill.name.get<std::string>();
  const fs::path script = _skills_dir / (name + ".py");
  const fs::path metadata = _skills_dir / (name + ".json");
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_skills_dir);
  } catch (const std::exception& error) {
    return refusal("Failed to save script", error);
  }
  // What the metadata holds is read before anything is written, so that a file that cannot be read
  // leaves the skill as it was rather than a new script beside the old metadata.
  std::optional<StoredSkill> stored;
  try {
    stored = read_stored(metadata);
  } catch (const std::exception& error) {
    return refusal("Failed to save metadata", error);
  }
  try {
    fs::create_directories(_skills_dir);
    replace_file(script, code);
  } catch (const std::exception& error) {
    return refusal("Failed to save script", error);
  }
  LOG.info("Saved Python skill script: {}", script.native());
  const std::int64_t version = next_version(stored->record).value_or(1);
  try {
    set_aside_if_damaged(metadata, *stored);
    replace_file(metadata, dump_indented(python_metadata(skill, script, version)),
                 stored->original);
  } catch (const std::exception& error) {
    return refusal("Failed to save metadata", error);
  }
  LOG.info("Saved Python skill metadata: {}", metadata.native());

  const std::size_t lines = split_lines(code).size();
  _improvement_log.note({.action = action_for(version),
                         .skill_name = name,
                         .reason = skill.reason,
                         .details = {{"type", "python"},
                                     {"version", version},
                                     {"category", skill.category},
                                     {"code_lines", lines},
                                     {"triggers", skill.triggers}}});
  return {true,
          fmt::format("{} Python skill '{}' v{} ({} lines, category: {}). "
                      "It's now available for use with run_skill.",
                      verb_for(version), name, version, lines, value_text(skill.category)),
          nullptr};
}

}  // namespace tavrel::creator
