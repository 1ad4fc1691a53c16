/// A file's extended attributes, among which is its access control list.
#pragma once

#include "tavrel/base/paths.h"

namespace tavrel {

/// Gives `to` the attributes of `from`. Those that the target's file system or our privileges do
/// not allow are left behind.
void copy_attributes(const fs::path& from, const fs::path& to);

/// The same for an open file, which may have no name yet.
void copy_attributes(const fs::path& from, int to);

/// The same from one open file to another.
void copy_attributes(int from, int to);

}  // namespace tavrel
