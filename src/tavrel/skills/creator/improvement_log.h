/// The assistant's record of how it has changed its own skills, and of what it learned about them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"
#include "tavrel/base/time.h"

namespace tavrel::creator {

/// A log entry for a self-improvement action.
struct ImprovementEntry {
  std::string timestamp = format_local_time(epoch_seconds());
  std::string action;  ///< "created", "updated", "deleted" or "learned".
  std::string skill_name;
  Json reason;  ///< As the model gave it, which need not be a text.
  Json details = Json::object();
  bool success = true;

  /// Throws `TypeError` for an unknown key, or when one of the first four is missing.
  static ImprovementEntry from_dict(const Json& dict);
  [[nodiscard]] Json to_dict() const;
};

/// Kept in memory and written whole after each entry. Trouble with the file is logged, never
/// thrown.
class ImprovementLog {
 public:
  /// A file that cannot be loaded gives an empty log, and is copied aside before it is replaced.
  explicit ImprovementLog(fs::path file);

  /// An entry that could not be saved is saved with the next.
  void append(ImprovementEntry entry);

  /// Oldest first.
  [[nodiscard]] std::span<const ImprovementEntry> entries() const { return _entries; }

 private:
  void _save();

  fs::path _file;
  std::vector<ImprovementEntry> _entries;
  bool _damaged = false;
};

}  // namespace tavrel::creator
