/*
 * Checks the paths that `resolve` makes out of a command's text: the file system is asked about
 * the resolved path, while complaints of a missing target or one of the wrong kind quote the text
 * as it was given.
 */
#include "tavrel/workers/quilden/resolve.h"

#include <string>

#include "tavrel/base/errors.h"

namespace tavrel::quilden {

bool is_taken(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

void require_existing(const fs::path& path, std::string_view complaint, std::string_view text) {
  if (!is_taken(path)) throw ValueError(std::string(complaint).append(": ").append(text));
}

void require_distinct(const fs::path& a, const fs::path& b) {
  // A failed lookup yields false rather than an exception, so a path where nothing lies passes as
  // distinct.
  if (std::error_code absent; fs::equivalent(a, b, absent)) {
    throw ValueError("'" + a.native() + "' and '" + b.native() + "' are the same file");
  }
}

void require_directory_if_slashed(std::string_view text, const fs::path& path) {
  if (!text.ends_with('/')) return;
  std::error_code unreachable;
  const fs::file_status status = fs::status(path, unreachable);
  if (fs::is_directory(status)) return;
  throw ValueError(
      std::string(fs::exists(status) ? "Not a directory: " : "Directory not found: ").append(text));
}

OpenedFile open_resolved(std::string_view text, std::string_view complaint) {
  OpenedFile opened{.path = resolve(text), .file = {}};
  opened.file = open_given(opened.path, complaint, text);
  // Comes after the opening, so that a missing file is reported with `complaint` first.
  require_directory_if_slashed(text, opened.path);
  return opened;
}

fs::path resolve_existing(std::string_view text, std::string_view complaint, LastLink last_link) {
  fs::path path = resolve(text, last_link);
  require_existing(path, complaint, text);
  return path;
}

}  // namespace tavrel::quilden
