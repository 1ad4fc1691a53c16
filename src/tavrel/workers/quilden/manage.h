/// Deleting, moving, copying and making files and directories.
///
/// `delete_file` and `move_file` act on a symbolic link itself. Like `rm`, they refuse an empty
/// path and a path whose last part is "." or ".."; they also refuse the working directory, every
/// directory that holds it and the root, however the path names them. A target is never
/// seen half made: a copy, or a move between file systems, gives it its name only when complete.
#pragma once

#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::quilden {

/// Removes a file, or a directory with all it holds. Gives `deleted`.
Json delete_file(std::string_view path);

/// Moves `src` into the directory `dst`, or else to the name `dst`, replacing a file there. Gives
/// `from` and `to`. Between file systems, the source goes only once its copy is complete.
Json move_file(std::string_view src, std::string_view dst);

/// Copies a file into the directory `dst` or to the name `dst`, or a directory to the new name
/// `dst`. Gives `from` and `to`, and a `note` when a file copied over one that is not ours kept
/// that file's own permissions and times.
Json copy_file(std::string_view src, std::string_view dst);

/// Makes the directory and its missing ancestors. Gives `path`.
Json make_dir(std::string_view path);

}  // namespace tavrel::quilden
