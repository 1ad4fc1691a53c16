/// Lets the assistant write its own skills: checks them, numbers their versions, stores them in
/// `~/.tavrel/skills`, and keeps a log of what it made and learned.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tavrel/base/arguments.h"
#include "tavrel/skills/creator/dynamic_skill.h"
#include "tavrel/skills/creator/improvement_log.h"
#include "tavrel/skills/creator/vocabulary.h"

namespace tavrel::creator {

/// How many entries `get_improvement_log` gives when not told.
inline constexpr int LOG_ENTRIES_SHOWN = 50;

using assistant::SkillRegistry;

/// Whether it worked, a message for the model, and the new skill if it is a simple one.
using Creation = std::tuple<bool, std::string, std::shared_ptr<const DynamicSkill>>;

/// Nothing about saved skills is cached, and processes that share the skills directory take turns
/// to change it, so that no version is counted twice. A `registry` may be null, and what it throws
/// reaches the caller unless an operation says otherwise. Use from one thread only.
class SkillCreator : public Vocabulary {
 public:
  /// Makes the skills directory and loads the improvement log.
  SkillCreator();

  /// Whether the blueprint may become a skill, and every problem that it has. Throws `TypeError`
  /// for parts of the wrong kind.
  static std::pair<bool, std::vector<std::string>> validate_blueprint(
      const SkillBlueprint& blueprint);

  /// Validates, saves and registers a simple skill. Over a saved skill of the same name, the
  /// blueprint's `version` is set to the next after that one's; a file that cannot be read is first
  /// copied aside.
  Creation create_skill(SkillBlueprint& blueprint, SkillRegistry* registry = nullptr);

  /// Creates the skill that the model described: a Python skill when `type` is "python", else a
  /// simple one, for which every error becomes a refusal. A Python skill is saved, not registered.
  Creation create_from_dict(const Json& data, SkillRegistry* registry = nullptr);

  /// By file name and without validation; a Python skill has no steps. A bad file is logged.
  [[nodiscard]] std::vector<std::shared_ptr<const DynamicSkill>> load_saved_skills() const;

  /// Registers every saved skill and returns their number.
  std::size_t load_into_registry(SkillRegistry& registry) const;

  /// A summary of each readable skill, by file name.
  [[nodiscard]] std::vector<Json> list_saved_skills() const;

  /// The stored record, which for a Python skill is its metadata.
  [[nodiscard]] std::optional<Json> get_skill_source(std::string_view name) const;

  /// Removes the record and the live skill. The script of a Python skill stays.
  std::pair<bool, std::string> delete_skill(const std::string& name,
                                            SkillRegistry* registry = nullptr);

  /// Throws `TypeError` unless `details` is an object or null, and an error when the entry cannot
  /// be stored.
  void log_learning(std::string skill_name, std::string_view reason, const Json& details = nullptr);

  /// The last `limit` entries in their dictionary form, oldest first.
  [[nodiscard]] std::vector<Json> get_improvement_log(int limit = LOG_ENTRIES_SHOWN) const;

  /// Counts over the log, and over the skills that are saved now.
  [[nodiscard]] Json get_improvement_stats() const;

 private:
  Creation _create_python_skill(const Arguments& data);

  fs::path _skills_dir;
  ImprovementLog _improvement_log;
};

/// The process-wide creator, made on first use.
SkillCreator& get_skill_creator();

}  // namespace tavrel::creator
