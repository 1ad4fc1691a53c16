/// A lazy walk over everything below a directory.
#pragma once

#include <string_view>
#include <vector>

#include "tavrel/base/paths.h"
#include "tavrel/workers/quilden/wildcard.h"

namespace tavrel::quilden {

/// Yields the entries that match a `PathPattern`, in the file system's order.
///
/// It does not descend into symbolic links and passes over directories that cannot be read. A root
/// that is no directory has no entries.
class Walk {
 public:
  Walk(const fs::path& root, std::string_view pattern);

  /// Null at the end. The entry is valid until the next call.
  const fs::directory_entry* next();

 private:
  /// Moves on to the next entry, matching or not; false at the end.
  bool _advance();

  PathPattern _pattern;
  std::size_t _prefix_size;
  std::vector<fs::path> _unread;
  fs::directory_iterator _current;
};

}  // namespace tavrel::quilden
