/// Copies files and directory trees together with their metadata.
#pragma once

#include <cstdint>

#include "tavrel/base/paths.h"

namespace tavrel::quilden {

enum class Links : std::uint8_t {
  FOLLOW,  ///< What a symbolic link points to is copied.
  KEEP     ///< A symbolic link is copied as a link.
};

/// Copies `from` to exactly the name `to`, with permissions, times and extended attributes.
///
/// A file replaces a file, unless the two are one; a directory needs a name that is free. A file
/// that cannot be copied whole leaves its target as it was. Inside a tree, a failing entry (a pipe,
/// a dangling link, a loop) does not stop the rest from being copied; the error thrown at the end
/// lists them all.
void copy_entry(const fs::path& from, const fs::path& to, Links links);

}  // namespace tavrel::quilden
