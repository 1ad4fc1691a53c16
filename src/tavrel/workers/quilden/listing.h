/// Listing a directory, and finding files by name.
///
/// An entry is `{path, type, size}`. Links are judged by what they point to; `type` is "dir" or
/// "file", and only a regular file has a `size` other than 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/workers/quilden/walk.h"

namespace tavrel::quilden {

inline constexpr std::string_view DIRECTORY_NOT_FOUND = "Directory not found";

/// The result `{<key>: items, "count": <their number>}`.
Json counted(std::string_view key, Json items);

/// Adds to `result`, when anything was skipped, `skipped`: the first `MOST_SKIPPED` of them as
/// `{path, reason}`, and `skipped_count`, their number.
void add_skipped(Json& result, std::span<const Skipped> skipped);
inline constexpr std::size_t MOST_SKIPPED = 20;

/// Gives `entries`, with relative paths sorted component by component, and `count`, and, for a
/// recursive listing, what was skipped (see `add_skipped`). A `pattern` that is not empty keeps
/// the entries whose name matches it.
Json list_dir(std::string_view path, bool recursive = false, std::string_view pattern = {});

/// Gives `matches`, with absolute paths in no particular order, and `count`, and what was skipped
/// (see `add_skipped`). The cap is tested after each match, so the first is returned whatever
/// `max_results` says. A `path` that is no directory is refused as `list_dir` refuses it.
Json find_files(std::string_view path, std::string_view pattern, std::int64_t max_results);

}  // namespace tavrel::quilden
