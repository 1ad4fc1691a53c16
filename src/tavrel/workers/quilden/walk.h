/// A lazy walk over everything below a directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/paths.h"
#include "tavrel/workers/quilden/wildcard.h"

namespace tavrel::quilden {

/// What a walk or a search passed over, and why.
struct Skipped {
  fs::path path;
  std::string reason;
};

/// Yields the entries that match a `PathPattern`, in the file system's order.
///
/// It does not descend into symbolic links and passes over directories that cannot be read,
/// noting them in `skipped`, and drafts (see `skip_draft`). A root that is no directory has no
/// entries.
class Walk {
 public:
  Walk(const fs::path& root, std::string_view pattern);

  /// Null at the end. The entry is valid until the next call.
  const fs::directory_entry* next();

  /// The directories passed over so far.
  [[nodiscard]] const std::vector<Skipped>& skipped() const { return _skipped; }

 private:
  /// Moves on to the next entry, matching or not; false at the end.
  bool _advance();

  PathPattern _pattern;
  std::size_t _prefix_size;
  std::vector<fs::path> _unread;
  fs::directory_iterator _current;
  fs::path _current_directory;
  std::vector<Skipped> _skipped;
};

}  // namespace tavrel::quilden
