#include "tavrel/skills/creator/skill_files.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavrel/base/arguments.h"
#include "tavrel/base/files.h"

namespace tavrel::creator {
namespace {

constexpr auto LARGEST_VERSION = std::uint64_t{std::numeric_limits<std::int64_t>::max()};

}  // namespace

std::vector<fs::path> skill_files(const fs::path& directory) {
  std::vector<fs::path> files;
  if (!fs::is_directory(directory)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().native().ends_with(".json")) files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

std::optional<fs::path> find_skill_file(const fs::path& directory, std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  fs::path file = directory / (std::string(name) + ".json");
  if (std::error_code unreachable; !fs::exists(file, unreachable)) return std::nullopt;
  return file;
}

/// The object in `text`; nothing when it holds anything else.
std::optional<Json> record_in(std::string_view text) {
  try {
    return std::make_optional(require_object(parse_json(text), "skill"));
  } catch (const std::invalid_argument&) {  // No JSON, or no object.
    return std::nullopt;
  }
}

std::optional<Json> read_record(const fs::path& file) {
  try {
    return record_in(read_bytes(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

StoredSkill read_stored(const fs::path& file) {
  const std::optional<FileRead> read = read_if_there(file);
  if (!read) return {.record = std::nullopt, .original = Original::none()};
  return {.record = record_in(read->bytes), .original = read->original()};
}

SkillBlueprint read_blueprint(const fs::path& file) {
  const Json record = parse_json(read_bytes(file));
  SkillBlueprint blueprint = SkillBlueprint::from_stored_dict(record);
  if (!record.contains("name")) blueprint.name = file.stem().native();
  return blueprint;
}

std::optional<std::int64_t> next_version(const std::optional<Json>& record) {
  if (!record) return std::nullopt;
  const Json version = record->value("version", Json(1));
  if (version.is_number_unsigned()) {
    const auto whole = version.get<std::uint64_t>();
    if (whole >= LARGEST_VERSION) return std::nullopt;
    return static_cast<std::int64_t>(whole) + 1;
  }
  if (version.is_number_integer()) {
    const auto whole = version.get<std::int64_t>();
    if (whole < 0 || whole == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return whole + 1;
  }
  if (!version.is_number_float()) return std::nullopt;
  // Beyond 2^53 a double has no fractions, and soon no neighbours either.
  const double value = std::floor(version.get<double>());
  if (!(value >= 0 && value < 0x1p53)) return std::nullopt;
  return static_cast<std::int64_t>(value) + 1;
}

void set_aside_if_damaged(const fs::path& file, const StoredSkill& stored) {
  if (stored.original.is_none() || stored.record) return;
  LOG.warning("Kept the damaged skill file as {}", set_aside(file).native());
}

}  // namespace tavrel::creator
