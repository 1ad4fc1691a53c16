/*
 * Measures and cuts UTF-8 text by code point, while sizes and offsets are in bytes. Counting and
 * trimming step along with `first_code_point`, whose size is at least 1 even for malformed bytes,
 * so the loops move on. The case functions decode the whole text first, which turns malformed
 * bytes into replacement characters. `replace_all` is a `split` followed by a `join`, and
 * `normalize_newlines` builds on it.
 */
#include "tavrel/base/text.h"

#include <utf8proc.h>

#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

/// The byte size of the first `count` characters.
std::size_t prefix_size(std::string_view text, std::size_t count) {
  // For "aé!" and a count of 2 the size is 1 + 2 = 3.
  std::size_t size = 0;
  for (; count > 0 && size < text.size(); --count) size += first_code_point(text.substr(size)).size;
  return size;
}

/// The byte size of the leading run of characters that are all white space, or all not.
std::size_t run_size(std::string_view text, bool space) {
  std::size_t size = 0;
  while (size < text.size()) {
    const CodePoint next = first_code_point(text.substr(size));
    if (is_space(next.value) != space) break;
    size += next.size;
  }
  return size;
}

/// The byte size of the line end at `at`; 0 when there is none.
std::size_t line_end_size(std::string_view text, std::size_t at) {
  // `at` must lie within the text. 0xC2 and 0xE2 merely lead a character, so the bytes after them
  // decide: U+0085 is C2 85, U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  switch (text[at]) {
    case '\r':
      return text.substr(at).starts_with("\r\n") ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
    case '\x1c':
    case '\x1d':
    case '\x1e':
      return 1;
    case '\xc2':
      return text.substr(at).starts_with("\u0085") ? 2 : 0;
    case '\xe2':
      return text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029" ? 3 : 0;
    default:
      return 0;
  }
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(first_code_point(text).size);
  return count;
}

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, prefix_size(text, count)));
}

std::string abbreviate(std::string_view text, std::size_t count) {
  // The dots come on top of `count`: "abcdef" cut to 3 gives "abc...", six characters.
  std::string head = first_chars(text, count);
  if (head.size() < text.size()) head += "...";
  return head;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string_view trim_start(std::string_view text) { return text.substr(run_size(text, true)); }

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // Steps back over continuation bytes, 10 in their top bits, to where the last character
    // begins.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80) --start;
    const CodePoint last = first_code_point(text.substr(start));
    // The character has to reach the very end. With a space followed by a stray 0x80, the step
    // back lands on the space, which is not last and so stays.
    if (!is_space(last.value) || start + last.size != text.size()) break;
    text.remove_suffix(last.size);
  }
  return text;
}

std::string to_lower(std::string_view text) {
  std::string lower;
  // A first estimate, as a lower-case letter may take more or fewer bytes than its capital.
  lower.reserve(text.size());
  for (const char32_t code_point : to_code_points(text)) {
    const auto mapped = utf8proc_tolower(static_cast<utf8proc_int32_t>(code_point));
    append_utf8(lower, static_cast<char32_t>(mapped));
  }
  return lower;
}

bool is_upper(std::string_view text) {
  bool has_upper = false;
  for (const char32_t code_point : to_code_points(text)) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
    // Digits and signs do not matter beside a capital: "A1" is upper, while "Aa" and "12" are not.
    if (category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT) return false;
    if (category == UTF8PROC_CATEGORY_LU) has_upper = true;
  }
  return has_upper;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return contains(to_lower(text), to_lower(part));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // What is put in is not searched again: "aaa" with "aa" turned into "b" is cut into "" and "a",
  // which gives "ba".
  return join(split(text, from), to);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  // An empty separator would be found at 0 without end. "a,,b" gives "a", "" and "b", and the
  // empty text gives one empty piece.
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.push_back(text);
  return pieces;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  for (text = trim_start(text); !text.empty();) {
    // The text begins with a non-space here, so the word is not empty and the loop moves on.
    words.push_back(text.substr(0, run_size(text, false)));
    text = trim_start(text.substr(words.back().size()));
  }
  return words;
}

std::vector<std::string_view> split_lines(std::string_view text, LineEnds ends) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end_size = line_end_size(text, at);
    if (end_size == 0) {
      // One byte at a time is enough, since no continuation byte can pass for a line end.
      ++at;
      continue;
    }
    lines.push_back(text.substr(start, at - start + (ends == LineEnds::KEEP ? end_size : 0)));
    // Skips CR LF as a whole, or its LF would make another, empty line.
    at += end_size;
    start = at;
  }
  // After "a\n" nothing is left, so that text is one line, not two.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string normalize_newlines(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  // CR LF goes first; in the other order it would become two line feeds.
  return replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n");
}

}  // namespace tavrel
