/// The assistant's record of how it has changed its own skills, and of what it learned about them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/enum_text.h"
#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"
#include "tavrel/base/shared_file.h"
#include "tavrel/base/time.h"

namespace tavrel::creator {

/// What happened to a skill: the first three change it, and the last notes a lesson about it.
enum class ImprovementAction : std::uint8_t { CREATED, UPDATED, DELETED, LEARNED };
constexpr EnumTexts<4> texts_of(ImprovementAction /*action*/) {
  return {"improvement action", {"created", "updated", "deleted", "learned"}};
}

/// A log entry for a self-improvement action.
struct ImprovementEntry {
  std::string timestamp = format_local_time(wall_clock_now());
  ImprovementAction action;
  std::string skill_name;
  Json reason;  ///< As the model gave it, which need not be a text.
  Json details = Json::object();
  bool success = true;

  /// Throws `TypeError` for a key that names no field, or when one of the first four is missing,
  /// naming it under `path`.
  static ImprovementEntry from_dict(const Json& dict, std::string_view path = {});
  [[nodiscard]] Json to_dict() const;
};

/// Kept in memory and in a file that other processes may add to: each entry joins the entries that
/// the file holds by then, and the whole is written anew. Trouble reading the file is logged.
class ImprovementLog {
 public:
  /// A file that cannot be loaded gives an empty log, and is copied aside before it is replaced.
  explicit ImprovementLog(fs::path file);

  /// Stores the entry, with any that could not be stored before. Throws, after logging, when that
  /// fails; the entry is then forgotten.
  void append(ImprovementEntry entry);

  /// Like `append`, but a failure is only logged, and the entry is stored with the next.
  void note(ImprovementEntry entry);

  /// Oldest first.
  [[nodiscard]] std::span<const ImprovementEntry> entries() const { return _entries; }

 private:
  /// Takes in the entries that other processes stored meanwhile.
  void _refresh();
  /// Adds `entry` and saves; gives the failure, already logged, if the save failed.
  std::optional<std::string> _add(ImprovementEntry entry);
  void _save();

  SharedFile _file;
  std::vector<ImprovementEntry> _entries;
  std::size_t _unsaved = 0;  ///< The last entries, which the file does not hold yet.
};

}  // namespace tavrel::creator
