#include "tavrel/workers/quilden/manage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/errors.h"
#include "tavrel/workers/quilden/copy.h"
#include "tavrel/workers/quilden/resolve.h"

namespace tavrel::quilden {
namespace {

constexpr std::string_view SOURCE_NOT_FOUND = "Source not found";

void require_given(std::string_view path, std::string_view name) {
  if (path.empty()) throw ValueError(fmt::format("'{}' must not be empty", name));
}

bool is_below(const fs::path& path, const fs::path& directory) {
  return std::ranges::mismatch(directory, path).in1 == directory.end();
}

/// As `rm` does, refuses to take away "." and "..", whatever leads to them, and every directory in
/// which the worker and its caller stand: the working directory, those that hold it, and the root.
void require_removable(std::string_view text, const fs::path& entry, std::string_view verb) {
  std::string_view path = text;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last == "." || last == "..") {
    throw ValueError(fmt::format("Cannot {} '.' or '..': {}", verb, text));
  }
  const fs::path here = fs::current_path();
  if (!is_below(here, entry)) return;
  const char* what = entry == here                ? "the working directory"
                     : entry == entry.root_path() ? "the root directory"
                                                  : "a directory that holds the working directory";
  throw ValueError(fmt::format("Cannot {} {}: {}", verb, what, text));
}

Json transfer_result(const fs::path& from, const fs::path& to) {
  return {{"from", path_text(from)}, {"to", path_text(to)}};
}

/// A link to a directory stands for that directory; any other link is itself replaced.
fs::path resolve_move_destination(std::string_view dst, const fs::path& from) {
  const fs::path to = resolve(dst, LastLink::ITSELF);
  std::error_code broken_link;
  return to != from && fs::is_directory(to, broken_link) ? resolve(dst) : to;
}

void move_entry(const fs::path& from, const fs::path& target) {
  // Renaming a link over its own target would destroy the file, and renaming one hard link over
  // another would do nothing.
  if (!fs::is_symlink(target)) require_distinct(from, target);
  if (std::rename(from.c_str(), target.c_str()) == 0) return;
  if (errno != EXDEV) throw_errno(from.native() + " -> " + target.native());
  move_by_copying(from, target);
}

}  // namespace

Json delete_file(std::string_view path) {
  require_given(path, "path");
  const fs::path entry = resolve_existing(path, "Not found", LastLink::ITSELF);
  require_removable(path, entry, "delete");
  fs::remove_all(entry);
  return {{"deleted", path_text(entry)}};
}

Json move_file(std::string_view src, std::string_view dst) {
  require_given(src, "src");
  const fs::path from = resolve_existing(src, SOURCE_NOT_FOUND, LastLink::ITSELF);
  require_removable(src, from, "move");
  require_given(dst, "dst");
  const fs::path to = resolve_move_destination(dst, from);
  if (!fs::is_directory(fs::symlink_status(from))) require_directory_if_slashed(dst, to);
  if (from == to) return transfer_result(from, to);
  if (is_below(to, from)) {
    throw ValueError(fmt::format("Cannot move '{}' into itself, '{}'", from.native(), to.native()));
  }

  fs::create_directories(to.parent_path());
  const bool into_directory = fs::is_directory(fs::symlink_status(to));
  const fs::path target = into_directory ? to / from.filename() : to;
  if (into_directory && is_taken(target)) {
    throw ValueError(fmt::format("Destination path '{}' already exists", target.native()));
  }
  move_entry(from, target);
  return transfer_result(from, to);
}

Json copy_file(std::string_view src, std::string_view dst) {
  const fs::path from = resolve_existing(src, SOURCE_NOT_FOUND);
  const fs::path to = resolve(dst);
  const bool is_tree = fs::is_directory(from);
  if (!is_tree) require_directory_if_slashed(dst, to);
  fs::create_directories(to.parent_path());
  const bool into_directory = !is_tree && fs::is_directory(to);
  const fs::path target = into_directory ? to / from.filename() : to;
  Json result = transfer_result(from, to);
  if (copy_entry(from, target, Links::FOLLOW) == Metadata::KEPT) {
    result["note"] = fmt::format(
        "Copied the content only: {} keeps its own permissions and times, which only its owner may "
        "change",
        path_text(target));
  }
  return result;
}

Json make_dir(std::string_view path) {
  const fs::path directory = resolve(path);
  fs::create_directories(directory);
  return {{"path", path_text(directory)}};
}

}  // namespace tavrel::quilden
