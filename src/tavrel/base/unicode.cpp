/*
 * Decodes and checks UTF-8, and carries file names that are not UTF-8 through text without loss.
 * `first_code_point` is the decoder that the rest builds on: strict by default, or accepting
 * surrogates when asked with `Surrogates::READ`. `find_invalid_utf8` uses the strict form, and
 * `require_utf8`, `decode_lossy` and `name_text` act on the offset it gives. `name_text` and
 * `name_bytes` are a pair: a byte that does not fit becomes a surrogate, and that surrogate
 * becomes the byte again.
 */
#include "tavrel/base/unicode.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "tavrel/base/errors.h"

namespace tavrel {
namespace {

/// What a leading byte promises. The second byte's range rules out overlong forms, surrogates and
/// values beyond U+10FFFF.
struct Sequence {
  // 0 for a byte that cannot begin a character.
  std::size_t size;
  unsigned char second_min;
  unsigned char second_max;
};

Sequence sequence_led_by(unsigned char lead) {
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could begin only overlong forms.
  if (lead < 0xC2 || lead > 0xF4) return {0, 0, 0};
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  // The narrowed ranges are tested ahead of the general ones for their size. E0 9F BF would be
  // U+07FF, which fits in two bytes; ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would
  // be U+110000.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {4, 0x80, 0xBF};
}

/// The first offset from `at` on that does not hold ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  std::array<std::uint64_t, 4> block{};
  // Takes 32 bytes at a time, copied out because the text need not be aligned. A block with a high
  // bit set ends this loop, and the byte loop below finds the exact place.
  for (; at + sizeof block <= bytes.size(); at += sizeof block) {
    std::memcpy(block.data(), bytes.data() + at, sizeof block);
    if (((block[0] | block[1] | block[2] | block[3]) & HIGH_BITS) != 0) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

/// What every surrogate begins with, in the three-byte form.
constexpr unsigned char SURROGATE_LEAD = 0xED;

/// A file name's byte B that is not UTF-8 is the code point ESCAPED_BYTES + B.
constexpr char32_t ESCAPED_BYTES = 0xDC00;

}  // namespace

CodePoint first_code_point(std::string_view text, Surrogates surrogates) {
  // `text` must not be empty.
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return {lead, 1, true};

  // Reading surrogates widens the second byte's range after 0xED from 0x9F up to 0xBF; the other
  // leads keep theirs.
  const Sequence sequence = surrogates == Surrogates::READ && lead == SURROGATE_LEAD
                                ? Sequence{3, 0x80, 0xBF}
                                : sequence_led_by(lead);
  if (sequence.size == 0) return {REPLACEMENT_CHARACTER, 1, false};

  // Keeps the payload of the lead: 5 bits for size 2, 4 for size 3, 3 for size 4. E2 82 AC goes
  // from 0x2 to 0x82 to 0x20AC.
  char32_t value = lead & (0x7FU >> sequence.size);
  for (std::size_t i = 1; i < sequence.size; ++i) {
    // Past the end a 0 is read, which fits no range, so a sequence cut short is invalid.
    const unsigned char byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    const bool fits = i == 1 ? byte >= sequence.second_min && byte <= sequence.second_max
                             : (byte & 0xC0U) == 0x80;
    // The byte that does not fit is left for the next call, as it may begin a character: E2 82 41
    // gives an invalid piece of size 2, then "A".
    if (!fits) return {REPLACEMENT_CHARACTER, i, false};
    value = value << 6U | (byte & 0x3FU);
  }
  return {value, sequence.size, true};
}

void append_utf8(std::string& out, char32_t code_point) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  // Surrogates are encoded too, in three bytes, which `name_text` relies on. Beyond U+10FFFF the
  // size is 0 and nothing is appended.
  const auto size = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes.data());
  out.append(bytes.begin(), bytes.begin() + size);
}

std::u32string to_code_points(std::string_view text) {
  std::u32string code_points;
  while (!text.empty()) {
    const CodePoint next = first_code_point(text, Surrogates::READ);
    code_points += next.value;
    text.remove_prefix(next.size);
  }
  return code_points;
}

std::size_t find_invalid_utf8(std::string_view bytes) {
  for (std::size_t at = skip_ascii(bytes, 0); at < bytes.size();) {
    const CodePoint next = first_code_point(bytes.substr(at));
    if (!next.valid) return at;
    at = skip_ascii(bytes, at + next.size);
  }
  return std::string_view::npos;
}

void require_utf8(std::string_view bytes) {
  const std::size_t at = find_invalid_utf8(bytes);
  if (at == std::string_view::npos) return;
  // A second look, now with surrogates accepted, tells an encoded surrogate from plain malformed
  // bytes, so that the message can name it.
  if (const CodePoint surrogate = first_code_point(bytes.substr(at), Surrogates::READ);
      surrogate.valid) {
    throw ValueError(fmt::format("Not valid UTF-8: the lone surrogate U+{:04X} at position {}",
                                 static_cast<unsigned>(surrogate.value), at));
  }
  throw ValueError(fmt::format("Not valid UTF-8: byte {:#04x} at position {}",
                               static_cast<unsigned char>(bytes[at]), at));
}

std::string decode_lossy(std::string bytes) {
  std::size_t at = find_invalid_utf8(bytes);
  if (at == std::string_view::npos) return bytes;

  std::string text;
  std::string_view rest = bytes;
  for (; at != std::string_view::npos; at = find_invalid_utf8(rest)) {
    text += rest.substr(0, at);
    append_utf8(text, REPLACEMENT_CHARACTER);
    // Drops the whole malformed piece, so "a", E2 82, "b" gets one replacement character, not two.
    // `at` counts from the start of `rest`, which is why it is sought anew each round.
    rest.remove_prefix(at + first_code_point(rest.substr(at)).size);
  }
  text += rest;
  return text;
}

std::string name_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t invalid = find_invalid_utf8(bytes.substr(at));
    // When nothing is invalid the offset is `npos`, and the minimum is all that remains.
    const std::size_t valid = std::min(invalid, bytes.size() - at);
    text += bytes.substr(at, valid);
    at += valid;
    if (at == bytes.size()) break;
    const std::size_t size = first_code_point(bytes.substr(at)).size;
    for (const char byte : bytes.substr(at, size)) {
      // The byte 0xFF becomes U+DCFF. A name that holds the bytes of an encoded surrogate, such as
      // ED B3 BF, has each of the three escaped, so it is not mistaken for an escape on the way
      // back.
      append_utf8(text, ESCAPED_BYTES + static_cast<unsigned char>(byte));
    }
    at += size;
  }
  return text;
}

std::string name_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lead = text.find(static_cast<char>(SURROGATE_LEAD), at);
    // With no lead found, the count is past the end and the rest is taken.
    bytes += text.substr(at, lead - at);
    if (lead == std::string_view::npos) break;
    const CodePoint next = first_code_point(text.substr(lead), Surrogates::READ);
    at = lead + next.size;
    // 0xED also leads ordinary characters, U+D000 to U+D7FF; these, like malformed bytes, are
    // copied as they are.
    if (!next.valid || !is_surrogate(next.value)) {
      bytes += text.substr(lead, next.size);
    } else if (next.value >= ESCAPED_BYTES + 0x80 && next.value <= ESCAPED_BYTES + 0xFF) {
      bytes += static_cast<char>(next.value - ESCAPED_BYTES);
    } else {
      throw ValueError(fmt::format(
          "A file name cannot hold U+{:04X}: of the surrogates, only U+DC80 to U+DCFF stand for "
          "bytes",
          static_cast<unsigned>(next.value)));
    }
  }
  return bytes;
}

bool is_space(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= '\t' && code_point <= '\r') || (code_point >= 0x1C && code_point <= ' ');
  }
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
  // U+0085 is a control character by category, so it is named on its own.
  return code_point == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
         category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool is_printable(char32_t code_point) {
  const char major_class = utf8proc_category_string(static_cast<utf8proc_int32_t>(code_point))[0];
  // The classes C and Z hold controls, unassigned code points and separators. The plain space is a
  // separator as well, hence the exception.
  return code_point == ' ' || (major_class != 'C' && major_class != 'Z');
}

}  // namespace tavrel
