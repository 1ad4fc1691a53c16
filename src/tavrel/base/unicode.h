/// UTF-8 at the level of single code points, and the repair of bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct CodePoint {
  char32_t value;    ///< U+FFFD for an invalid sequence.
  std::size_t size;  ///< The bytes it took; at least 1.
  bool valid;
};

/// Decodes the start of a non-empty text. An invalid sequence is the longest run of bytes that
/// could have begun a character, as the Unicode standard recommends.
CodePoint first_code_point(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

/// Each invalid sequence becomes U+FFFD.
std::u32string to_code_points(std::string_view text);

/// The offset of the first invalid sequence, or `npos` when all of `bytes` is UTF-8.
std::size_t find_invalid_utf8(std::string_view bytes);

/// Throws `ValueError`, naming the offending byte, unless all of `bytes` is UTF-8.
void require_utf8(std::string_view bytes);

/// The bytes as valid UTF-8, with U+FFFD in place of each invalid sequence.
std::string decode_lossy(std::string bytes);

/// Unicode white space, and the separators U+001C to U+001F.
bool is_space(char32_t code_point);

/// False for control, format, surrogate, private-use and unassigned code points, and for every
/// separator but the ordinary space.
bool is_printable(char32_t code_point);

}  // namespace tavrel
