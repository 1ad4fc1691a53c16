/*
 * Converts between bytes and base64 by shifting input into a bit accumulator and taking groups off
 * its upper end, 6 bits at a time to encode and 8 to decode. `count` is the number of bits not yet
 * taken; older bits above them are masked off or shifted out.
 */
#include "tavrel/base/base64.h"

#include <array>
#include <cstdint>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"

namespace tavrel {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t NO_DIGIT = 0xFF;

constexpr auto DIGIT_VALUES = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(NO_DIGIT);
  std::uint8_t next = 0;
  for (const char digit : ALPHABET) values[static_cast<unsigned char>(digit)] = next++;
  return values;
}();

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  auto out = text.begin();
  unsigned bits = 0;
  unsigned count = 0;
  for (const char byte : bytes) {
    bits = bits << 8U | static_cast<unsigned char>(byte);
    for (count += 8; count >= 6; count -= 6) *out++ = ALPHABET[bits >> (count - 6) & 0x3FU];
  }
  // The last bits are filled up with zeros on the right. `M` (0x4D) gives `T` from 010011, then 01
  // becomes 010000, which is `Q`; the untouched rest of the text stays as padding: `TQ==`.
  if (count > 0) *out = ALPHABET[bits << (6 - count) & 0x3FU];
  return text;
}

std::string decode_base64(std::string_view text) {
  text = trim_end(text);
  while (text.ends_with('=')) text.remove_suffix(1);

  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  unsigned count = 0;
  for (const char digit : text) {
    const std::uint8_t value = DIGIT_VALUES[static_cast<unsigned char>(digit)];
    if (value == NO_DIGIT) {
      if (contains(" \t\r\n", {&digit, 1})) continue;
      throw ValueError("Invalid base64: unexpected character");
    }
    bits = bits << 6U | value;
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>(bits >> count & 0xFFU);
    }
  }
  // 6 bits left over mean a lone last digit, too little for a byte. 2 or 4 are just the encoder's
  // filling.
  if (count == 6) throw ValueError("Invalid base64: the text is cut short");
  return bytes;
}

}  // namespace tavrel
