/// SHA-256, for telling apart contents that must never be taken for one another.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrel {

/// Takes the bytes in pieces, in order; `finish` gives the digest of all of them. Not for use
/// after `finish`.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256& add(std::span<const std::uint8_t> bytes);
  Sha256& add(std::string_view bytes);
  Digest finish();

 private:
  void _compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> _state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> _pending{};
  std::size_t _pending_size = 0;
  std::uint64_t _length = 0;  ///< In bytes.
};

}  // namespace tavrel
