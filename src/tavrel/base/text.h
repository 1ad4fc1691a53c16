/// Counting, cutting, splitting and trimming UTF-8 text. A "char" here is a code point.
///
/// The views that these functions return point into their argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

std::size_t char_count(std::string_view text);

/// The first `count` characters, or the whole of a text that has no more.
std::string first_chars(std::string_view text, std::size_t count);

/// Like `first_chars`, followed by "..." when something was cut off.
std::string abbreviate(std::string_view text, std::size_t count);

/// These drop Unicode white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

std::string to_lower(std::string_view text);

/// Whether the text has an upper-case letter, and none in lower or title case.
bool is_upper(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_ignoring_case(std::string_view text, std::string_view part);

/// Replaces from left to right, without overlaps. `from` must not be empty.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The pieces between separators, empty ones included. `separator` must not be empty.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

/// The runs of characters between white space.
std::vector<std::string_view> split_words(std::string_view text);

enum class LineEnds : std::uint8_t { DROP, KEEP };

/// Cuts after CR LF, LF, CR, VT, FF, U+001C to U+001E, U+0085, U+2028 and U+2029. A last piece
/// without an end is a line too; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text, LineEnds ends = LineEnds::DROP);

/// Turns CR LF, and CR on its own, into LF.
std::string normalize_newlines(std::string text);

template <typename Range>
std::string join(const Range& pieces, std::string_view separator) {
  std::string text;
  std::string_view before;
  for (const auto& piece : pieces) {
    text.append(before).append(piece);
    before = separator;
  }
  return text;
}

}  // namespace tavrel
