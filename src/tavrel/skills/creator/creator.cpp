#include "tavrel/skills/creator/creator.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "tavrel/base/numbers.h"
#include "tavrel/base/shared_file.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/assistant/settings.h"
#include "tavrel/skills/creator/skill_files.h"

namespace tavrel::creator {
namespace {

std::size_t count_steps(const Json& steps) {
  if (steps.is_structured()) return steps.size();
  return char_count(read_as<std::string>(steps, "steps"));
}

/// Nothing for a file that is no readable skill.
std::optional<Json> summarize(const fs::path& file) {
  try {
    const SkillBlueprint skill = read_blueprint(file);
    return std::make_optional(Json{{"name", skill.name},
                                   {"description", skill.description},
                                   {"app", skill.app},
                                   {"category", skill.category},
                                   {"version", skill.version},
                                   {"triggers", skill.triggers},
                                   {"steps_count", count_steps(skill.steps)},
                                   {"reason", skill.reason},
                                   {"file", file.native()}});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SkillCreator::SkillCreator()
    : _skills_dir(assistant::tavrel_dir() / "skills"),
      _improvement_log(assistant::tavrel_dir() / "improvement_log.json") {
  fs::create_directories(_skills_dir);
}

std::vector<std::shared_ptr<const DynamicSkill>> SkillCreator::load_saved_skills() const {
  std::vector<std::shared_ptr<const DynamicSkill>> skills;
  for (const fs::path& file : skill_files(_skills_dir)) {
    try {
      const SkillBlueprint blueprint = read_blueprint(file);
      skills.push_back(std::make_shared<const DynamicSkill>(blueprint));
      LOG.info("Loaded saved skill: {} v{}", value_text(blueprint.name),
               value_text(blueprint.version));
    } catch (const std::exception& error) {
      LOG.warning("Failed to load skill from {}: {}", file.native(), error.what());
    }
  }
  return skills;
}

std::size_t SkillCreator::load_into_registry(SkillRegistry& registry) const {
  const auto skills = load_saved_skills();
  for (const auto& skill : skills) registry.register_(skill);
  return skills.size();
}

std::vector<Json> SkillCreator::list_saved_skills() const {
  std::vector<Json> summaries;
  for (const fs::path& file : skill_files(_skills_dir)) {
    if (auto summary = summarize(file)) summaries.push_back(std::move(*summary));
  }
  return summaries;
}

std::optional<Json> SkillCreator::get_skill_source(std::string_view name) const {
  const auto file = find_skill_file(_skills_dir, name);
  if (!file) return std::nullopt;
  return read_record(*file);
}

std::pair<bool, std::string> SkillCreator::delete_skill(const std::string& name,
                                                        SkillRegistry* registry) {
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_skills_dir);
  } catch (const std::exception& error) {
    return {false, fmt::format("Failed to delete: {}", error.what())};
  }
  const auto file = find_skill_file(_skills_dir, name);
  if (!file) return {false, fmt::format("Skill '{}' not found", name)};
  if (::unlink(file->c_str()) != 0) {
    const std::string reason = std::generic_category().message(errno);
    return {false, fmt::format("Failed to delete: {}: {}", file->native(), reason)};
  }

  if (registry != nullptr) registry->unregister(name);
  _improvement_log.note({.action = ImprovementAction::DELETED,
                         .skill_name = name,
                         .reason = "Skill deleted by agent or user"});
  return {true, fmt::format("Deleted skill '{}'", name)};
}

void SkillCreator::log_learning(std::string skill_name, std::string_view reason,
                                const Json& details) {
  _improvement_log.append(
      {.action = ImprovementAction::LEARNED,
       .skill_name = std::move(skill_name),
       .reason = reason,
       .details = details.is_null() ? Json::object() : require_object(details, "details")});
}

std::vector<Json> SkillCreator::get_improvement_log(int limit) const {
  const auto entries = _improvement_log.entries();
  std::vector<Json> recent;
  for (const auto& entry : entries.subspan(slice_index(-std::int64_t{limit}, entries.size()))) {
    recent.push_back(entry.to_dict());
  }
  return recent;
}

Json SkillCreator::get_improvement_stats() const {
  const auto entries = _improvement_log.entries();
  const auto count = [&](ImprovementAction action) {
    return std::ranges::count(entries, action, &ImprovementEntry::action);
  };
  const std::vector<Json> skills = list_saved_skills();
  std::vector<Json> categories;
  for (const Json& skill : skills) {
    const Json& category = skill.at("category");
    if (std::ranges::find(categories, category) == categories.end()) categories.push_back(category);
  }
  using enum ImprovementAction;
  return {{"total_improvements", entries.size()}, {"skills_created", count(CREATED)},
          {"skills_updated", count(UPDATED)},     {"skills_deleted", count(DELETED)},
          {"learnings_recorded", count(LEARNED)}, {"active_custom_skills", skills.size()},
          {"categories_covered", categories}};
}

SkillCreator& get_skill_creator() {
  static SkillCreator creator;
  return creator;
}

}  // namespace tavrel::creator
