/// Listing a directory, and finding files by name.
///
/// An entry is `{path, type, size}`. Links are judged by what they point to; `type` is "dir" or
/// "file", and only a regular file has a `size` other than 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::quilden {

inline constexpr std::string_view DIRECTORY_NOT_FOUND = "Directory not found";

/// The result `{<key>: items, "count": <their number>}`.
Json counted(std::string_view key, Json items);

/// Gives `entries`, with relative paths sorted component by component, and `count`. A `pattern`
/// that is not empty keeps the entries whose name matches it.
Json list_dir(std::string_view path, bool recursive = false, std::string_view pattern = {});

/// Gives `matches`, with absolute paths in no particular order, and `count`. The cap is tested
/// after each match, so the first is returned whatever `max_results` says.
Json find_files(std::string_view path, std::string_view pattern, std::int64_t max_results);

}  // namespace tavrel::quilden
