/*
 * Computes SHA-256 piece by piece. `add` cuts the input into 64-byte blocks and runs `_compress`
 * on each, keeping an incomplete rest in `_pending`, which holds less than a block between calls.
 * `finish` sends the padding through `add` as well, so it changes the state and must be the last
 * call for a message.
 */
#include "tavrel/base/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrel {
namespace {

constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Built byte by byte, so the result depends neither on the machine's byte order nor on alignment.
std::uint32_t big_endian_word(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

Sha256& Sha256::add(std::span<const std::uint8_t> bytes) {
  _length += bytes.size();
  if (_pending_size > 0) {
    const std::size_t taken = std::min(bytes.size(), _pending.size() - _pending_size);
    std::memcpy(_pending.data() + _pending_size, bytes.data(), taken);
    _pending_size += taken;
    bytes = bytes.subspan(taken);
    // Still short of a block. Going on would set `_pending_size` to the size of the now empty rest
    // and lose what is held.
    if (_pending_size < _pending.size()) return *this;
    _compress(_pending.data());
    _pending_size = 0;
  }
  // With 10 bytes pending and 130 added, 54 complete the first block, 64 are compressed straight
  // from the caller's memory, and 12 are kept.
  for (; bytes.size() >= _pending.size(); bytes = bytes.subspan(_pending.size())) {
    _compress(bytes.data());
  }
  std::memcpy(_pending.data(), bytes.data(), bytes.size());
  _pending_size = bytes.size();
  return *this;
}

Sha256& Sha256::add(std::string_view bytes) {
  return add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Sha256::Digest Sha256::finish() {
  // Taken before the padding goes through `add`, which counts it too.
  const std::uint64_t bits = _length * 8;
  // A one bit, zeros up to 8 bytes short of a block's end, and the length in bits.
  std::array<std::uint8_t, 72> tail{0x80};
  // With 3 bytes pending this is 116 % 64 = 52, and 3 + 1 + 52 + 8 fills one block. With 60 it is
  // 59, and the padding runs on to the end of a second block. At most 63 zeros are needed, hence
  // the 72 bytes of `tail`.
  const std::size_t zeros = (_pending.size() * 2 - 8 - 1 - _pending_size) % _pending.size();
  for (std::size_t index = 0; index < 8; ++index) {
    tail[1 + zeros + index] = static_cast<std::uint8_t>(bits >> (56 - 8 * index));
  }
  add({tail.data(), 1 + zeros + 8});
  Digest digest;
  for (std::size_t word = 0; word < _state.size(); ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * word + byte] = static_cast<std::uint8_t>(_state[word] >> (24 - 8 * byte));
    }
  }
  return digest;
}

void Sha256::_compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> schedule;
  for (std::size_t index = 0; index < 16; ++index) {
    schedule[index] = big_endian_word(block + 4 * index);
  }
  // Each word needs only earlier ones: number 16 is made from words 0, 1, 9 and 14. The sums wrap
  // at 32 bits, as the algorithm requires.
  for (std::size_t index = 16; index < 64; ++index) {
    const std::uint32_t early = schedule[index - 15];
    const std::uint32_t late = schedule[index - 2];
    const std::uint32_t sigma0 = std::rotr(early, 7) ^ std::rotr(early, 18) ^ (early >> 3);
    const std::uint32_t sigma1 = std::rotr(late, 17) ^ std::rotr(late, 19) ^ (late >> 10);
    schedule[index] = schedule[index - 16] + sigma0 + schedule[index - 7] + sigma1;
  }
  // These are copies, so `_state` keeps its value from before this block, to which the result is
  // added at the end.
  auto [a, b, c, d, e, f, g, h] = _state;
  for (std::size_t index = 0; index < 64; ++index) {
    const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t first = h + sum1 + choice + ROUND_CONSTANTS[index] + schedule[index];
    const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t second = sum0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + first;
    d = c;
    c = b;
    b = a;
    a = first + second;
  }
  const std::array<std::uint32_t, 8> rounds = {a, b, c, d, e, f, g, h};
  for (std::size_t word = 0; word < _state.size(); ++word) _state[word] += rounds[word];
}

}  // namespace tavrel
