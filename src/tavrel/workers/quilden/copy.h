/// Copies files and directory trees together with their metadata.
#pragma once

#include <cstdint>

#include "tavrel/base/paths.h"

namespace tavrel::quilden {

enum class Links : std::uint8_t {
  FOLLOW,  ///< What a symbolic link points to is copied.
  KEEP     ///< A symbolic link is copied as a link.
};

/// What became of the metadata of the source.
enum class Metadata : std::uint8_t {
  COPIED,
  KEPT  ///< A file copied over one that is not ours keeps its own permissions and times.
};

/// Copies `from` to exactly the name `to`, with permissions, times and extended attributes, but for
/// those that only the owner of a file that is there may change.
///
/// A file replaces a file, unless the two are one; a directory needs a name that is free. Until
/// the copy is whole, the target is as it was, or absent, also after a kill. Inside a tree, a
/// failing entry (a pipe, a dangling link, a loop) does not stop the rest from being copied; the
/// error thrown at the end lists them all. A failure that dooms the whole tree (a full disk, a
/// tree deeper than a path can name) leaves the target absent. Holes of a new file stay holes.
Metadata copy_entry(const fs::path& from, const fs::path& to, Links links);

/// Moves `from` to the name `to` on another file system: copies it with its links kept, puts the
/// copy in place of what lies at `to` in one step, as a rename would, and then removes `from`.
void move_by_copying(const fs::path& from, const fs::path& to);

}  // namespace tavrel::quilden
