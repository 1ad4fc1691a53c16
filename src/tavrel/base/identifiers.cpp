/*
 * Asks the kernel for one random byte per digit, then overwrites each byte in place with its
 * digit.
 */
#include "tavrel/base/identifiers.h"

#include <unistd.h>

#include <string_view>

#include "tavrel/base/descriptor.h"

namespace tavrel {

std::string random_id(std::size_t length) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string id(length, '\0');
  if (::getentropy(id.data(), id.size()) != 0) throw_errno("getentropy");
  // 256 is a multiple of 16, so the remainder favours no digit: byte 0xAB gives 'b'.
  for (char& digit : id) digit = DIGITS[static_cast<unsigned char>(digit) % DIGITS.size()];
  return id;
}

}  // namespace tavrel
