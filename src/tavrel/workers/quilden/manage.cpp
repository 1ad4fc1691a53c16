#include "tavrel/workers/quilden/manage.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrel/base/channel.h"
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

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

/// A directory in which someone stands, and every directory that holds it up to the root, by
/// what they are rather than by their names, which a link or a second mount can change.
struct Standing {
  std::string_view who;
  std::vector<FileId> ancestry;  ///< The directory first, the root last.
};

std::vector<FileId> ancestry_of(const char* directory) {
  std::vector<FileId> ancestry;
  Descriptor here(::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (struct stat status{}; here && ::fstat(here.get(), &status) == 0;) {
    if (!ancestry.empty() && ancestry.back() == id_of(status))
      break;  // The root is its own parent.
    ancestry.push_back(id_of(status));
    here = Descriptor(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return ancestry;
}

std::vector<Standing> standings() {
  std::vector<Standing> found{{.who = "the working directory", .ancestry = ancestry_of(".")}};
  const char* caller = std::getenv(CALLER_DIR_VARIABLE);
  if (caller != nullptr && *caller != '\0') {
    found.push_back({.who = "the caller's working directory", .ancestry = ancestry_of(caller)});
  }
  return found;
}

/// As `rm` does, refuses to take away "." and "..", whatever leads to them, and every directory in
/// which the worker and its caller stand: their working directories, those that hold them, and the
/// root.
void require_removable(std::string_view text, const fs::path& entry, std::string_view verb) {
  std::string_view path = text;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last == "." || last == "..") {
    throw ValueError(fmt::format("Cannot {} '.' or '..': {}", verb, text));
  }
  struct stat status{};
  if (::lstat(entry.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  for (const auto& [who, ancestry] : standings()) {
    const auto found = std::ranges::find(ancestry, id_of(status));
    if (found == ancestry.end()) continue;
    const std::string what = found == ancestry.begin() ? std::string(who)
                             : found + 1 == ancestry.end()
                                 ? "the root directory"
                                 : "a directory that holds " + std::string(who);
    throw ValueError(fmt::format("Cannot {} {}: {}", verb, what, text));
  }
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
  require_directory_if_slashed(path, entry);
  require_removable(path, entry, "delete");
  fs::remove_all(entry);
  return {{"deleted", path_text(entry)}};
}

Json move_file(std::string_view src, std::string_view dst) {
  require_given(src, "src");
  const fs::path from = resolve_existing(src, SOURCE_NOT_FOUND, LastLink::ITSELF);
  require_directory_if_slashed(src, from);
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
  require_directory_if_slashed(src, from);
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
