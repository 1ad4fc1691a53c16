/// The skills directory: `<name>.json` for each skill, and `<name>.py` beside that of a Python one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tavrel/base/files.h"
#include "tavrel/base/json.h"
#include "tavrel/base/log.h"
#include "tavrel/base/paths.h"
#include "tavrel/skills/creator/blueprint.h"

namespace tavrel::creator {

inline constexpr Logger LOG{"tavrel.skills.creator"};

/// The `.json` files of `directory`, sorted by name; none when it is missing.
std::vector<fs::path> skill_files(const fs::path& directory);

/// Nothing when there is no such file, or `name` is not a plain file name.
std::optional<fs::path> find_skill_file(const fs::path& directory, std::string_view name);

/// The object in the file; nothing when it cannot be read or holds anything else.
std::optional<Json> read_record(const fs::path& file);

/// Named after the file unless it says otherwise. Throws when the file holds no object.
SkillBlueprint read_blueprint(const fs::path& file);

/// A skill file as it was read before a new version replaces it: its object, when it holds one,
/// and what the name stood for, which it must still stand for when the new version takes it.
struct StoredSkill {
  std::optional<Json> record;
  Original original;
};

/// Throws when something lies at `file` that cannot be read.
StoredSkill read_stored(const fs::path& file);

/// The version of a skill that replaces the file that held `record`: the next whole number after
/// the one it holds; nothing when that tells none of its own, or none that can be counted on from.
std::optional<std::int64_t> next_version(const std::optional<Json>& record);

/// Copies a skill file that cannot be understood aside, before anything replaces it. Throws when
/// the copy fails, so that the file is not replaced.
void set_aside_if_damaged(const fs::path& file, const StoredSkill& stored);

}  // namespace tavrel::creator
