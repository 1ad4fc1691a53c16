/// Searching the files of a tree for lines that match a regular expression.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::quilden {

/// Gives `matches`, each `{file, line_number, line, context_before, context_after}`, and `count`.
///
/// Each line is matched on its own, without its end. The files are the regular ones that
/// `find_files` would find by `file_pattern`, less those we may not read. Only one is held in
/// memory at a time, and none is opened once `max_results` is reached. The lines of a match that
/// would not fit in a reply by itself are cut to their heads, as `workers::share_room` cuts: a
/// matched line is marked by `line_cut` true, and a line of context by `context_before_cut` or
/// `context_after_cut`. Many matches that fit one by one are never cut.
Json grep_files(std::string_view path, std::string_view regex, std::string_view file_pattern,
                std::int64_t max_results, std::int64_t context_lines);

}  // namespace tavrel::quilden
