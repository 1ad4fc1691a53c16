/*
 * Turns directory entries into JSON records for two queries, a listing of one directory and a
 * search by name below it. Both resolve the path to an existing directory first, gather entries
 * directly or through a `Walk`, and pass each to `describe`. During a walk, an entry that cannot
 * be examined joins those the walk itself skipped, and `add_skipped` reports them beside the
 * results.
 */
#include "tavrel/workers/quilden/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/workers/quilden/resolve.h"
#include "tavrel/workers/quilden/walk.h"

namespace tavrel::quilden {
namespace {

/// A link that leads nowhere is an empty file.
Json describe(const fs::path& entry, const fs::path& shown_as) {
  struct stat status{};
  if (::stat(entry.c_str(), &status) != 0) {
    const bool leads_nowhere = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    // A dangling or looping link gets the status of the link itself, hence "file" and 0. If the
    // entry itself is gone, `lstat` fails too and the error is thrown.
    if (!leads_nowhere || ::lstat(entry.c_str(), &status) != 0) throw_errno(entry.native());
  }
  return {{"path", path_text(shown_as)},
          {"type", S_ISDIR(status.st_mode) ? "dir" : "file"},
          {"size", S_ISREG(status.st_mode) ? status.st_size : 0}};
}

std::vector<fs::path> entries_of(const fs::path& directory, bool recursive,
                                 std::vector<Skipped>& skipped) {
  std::vector<fs::path> entries;
  if (!recursive) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      if (!skip_draft(entry.path())) entries.push_back(entry.path());
    }
    return entries;
  }
  Walk walk(directory, "*");
  while (const auto* entry = walk.next()) entries.push_back(*entry);
  skipped = walk.skipped();
  return entries;
}

fs::path existing_directory(std::string_view path) {
  fs::path directory = resolve_existing(path, DIRECTORY_NOT_FOUND);
  if (!fs::is_directory(directory)) throw ValueError("Not a directory: " + std::string(path));
  return directory;
}

}  // namespace

Json counted(std::string_view key, Json items) {
  // Taken before `items` is moved from, which would leave nothing to count.
  const std::size_t count = items.size();
  return {{key, std::move(items)}, {"count", count}};
}

void add_skipped(Json& result, std::span<const Skipped> skipped) {
  if (skipped.empty()) return;
  Json records = Json::array();
  // `first` must not be asked for more than there are: 25 skipped give 20 records and a
  // `skipped_count` of 25.
  for (const Skipped& each : skipped.first(std::min(skipped.size(), MOST_SKIPPED))) {
    records.push_back({{"path", path_text(each.path)}, {"reason", each.reason}});
  }
  result["skipped"] = std::move(records);
  result["skipped_count"] = skipped.size();
}

Json list_dir(std::string_view path, bool recursive, std::string_view pattern) {
  const fs::path directory = existing_directory(path);
  std::vector<Skipped> skipped;
  std::vector<fs::path> found = entries_of(directory, recursive, skipped);
  const NamePattern wanted(pattern.empty() ? "*" : pattern);
  // Only the last name is tested, after the walk is over: "*.txt" drops the directory `a` but
  // keeps `a/b.txt`.
  std::erase_if(
      found, [&](const fs::path& entry) { return !wanted.matches(path_text(entry.filename())); });
  std::ranges::sort(found);

  Json entries = Json::array();
  for (const fs::path& entry : found) {
    try {
      entries.push_back(describe(entry, entry.lexically_relative(directory)));
    } catch (const std::system_error& error) {
      // A plain listing fails as a whole, while a recursive one notes the entry and goes on.
      if (!recursive) throw;
      skipped.push_back({.path = entry, .reason = error.code().message()});
    }
  }
  Json result = counted("entries", std::move(entries));
  add_skipped(result, skipped);
  return result;
}

Json find_files(std::string_view path, std::string_view pattern, std::int64_t max_results) {
  Walk walk(existing_directory(path), pattern);
  Json matches = Json::array();
  std::vector<Skipped> skipped;
  while (const auto* entry = walk.next()) {
    try {
      matches.push_back(describe(entry->path(), entry->path()));
    } catch (const std::system_error& error) {
      skipped.push_back({.path = entry->path(), .reason = error.code().message()});
      continue;
    }
    // The signed size keeps a negative cap negative, so -1 stops after one match. Entries that
    // failed do not count towards the cap.
    if (std::ssize(matches) >= max_results) break;
  }
  skipped.insert(skipped.begin(), walk.skipped().begin(), walk.skipped().end());
  Json result = counted("matches", std::move(matches));
  add_skipped(result, skipped);
  return result;
}

}  // namespace tavrel::quilden
