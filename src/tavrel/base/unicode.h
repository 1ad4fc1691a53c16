/// UTF-8 at the level of single code points, and the repair of bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct CodePoint {
  char32_t value;    ///< U+FFFD for an invalid sequence.
  std::size_t size;  ///< The bytes it took; at least 1.
  bool valid;
};

/// Whether a surrogate code point, U+D800 to U+DFFF, is read in the three-byte form that UTF-8
/// would give it. No valid UTF-8 holds that form; a text holds it for what UTF-8 cannot carry, such
/// as the bytes of a file name that are not UTF-8 (see `name_text`) and the lone surrogates of
/// JSON.
enum class Surrogates : std::uint8_t { INVALID, READ };

constexpr bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

/// Decodes the start of a non-empty text. An invalid sequence is the longest run of bytes that
/// could have begun a character, as the Unicode standard recommends.
CodePoint first_code_point(std::string_view text, Surrogates surrogates = Surrogates::INVALID);

/// A surrogate in its three-byte form, as `Surrogates::READ` reads it.
void append_utf8(std::string& out, char32_t code_point);

/// Each invalid sequence becomes U+FFFD; a surrogate in its three-byte form is that code point.
std::u32string to_code_points(std::string_view text);

/// The offset of the first invalid sequence, or `npos` when all of `bytes` is UTF-8.
std::size_t find_invalid_utf8(std::string_view bytes);

/// Throws `ValueError`, naming the offending byte or lone surrogate, unless all of `bytes` is
/// UTF-8.
void require_utf8(std::string_view bytes);

/// The bytes as valid UTF-8, with U+FFFD in place of each invalid sequence.
std::string decode_lossy(std::string bytes);

/// The text that names a file whose name has these bytes. Each byte that is not part of valid
/// UTF-8 becomes one code point from U+DC80 to U+DCFF, as Python's `surrogateescape` has it, so
/// that `name_bytes` gives the very bytes back and a name that was listed can be used again.
std::string name_text(std::string_view bytes);

/// The bytes of the file name that `text` stands for: each of U+DC80 to U+DCFF becomes the byte
/// that it stands for, and all else stays as it is. Throws `ValueError` for another surrogate,
/// which stands for no byte.
std::string name_bytes(std::string_view text);

/// Unicode white space, and the separators U+001C to U+001F.
bool is_space(char32_t code_point);

/// False for control, format, surrogate, private-use and unassigned code points, and for every
/// separator but the ordinary space.
bool is_printable(char32_t code_point);

}  // namespace tavrel
