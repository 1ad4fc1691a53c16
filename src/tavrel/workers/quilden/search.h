/// Searching the files of a tree for lines that match a regular expression.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::quilden {

/// Gives `matches`, each `{file, line_number, line, context_before, context_after}`, and `count`,
/// and what was skipped (see `add_skipped`): directories and files that could not be read, and
/// lines too long to be searched whole.
///
/// Each line is matched on its own, without its end. A `path` that names a file searches that
/// file; otherwise the files are the regular ones that `find_files` would find by `file_pattern`.
/// Files are read as streams, a stretch of lines at a time, and none is opened once `max_results`
/// is reached. The lines of a match that would not fit in a reply by itself are cut as
/// `workers::share_room` cuts: a matched line is marked by `line_cut` true, and a line of context
/// by `context_before_cut` or `context_after_cut`. A matched line longer than a reply keeps its
/// first match: it starts a little before it, and `line_head_cut` is true when its head was left
/// out. Many matches that fit one by one are never cut.
Json grep_files(std::string_view path, std::string_view regex, std::string_view file_pattern,
                std::int64_t max_results, std::int64_t context_lines);

}  // namespace tavrel::quilden
