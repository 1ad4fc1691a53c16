#include "tavrel/workers/quilden/prefilter.h"

#include <algorithm>
#include <cstring>

#include "tavrel/workers/quilden/required_literals.h"

namespace tavrel::quilden {
namespace {

/// Setting it makes ASCII letters of either case equal. Some other bytes become equal too, which at
/// worst lets a text through for nothing.
constexpr char CASE_BIT = 0x20;

constexpr std::size_t LANES = 32;
using Block = char __attribute__((vector_size(LANES)));

char fold(char byte) { return static_cast<char>(byte | CASE_BIT); }

/// Tests `LANES` positions at once, by the first, middle and last byte of the literal.
bool may_start_in_block(const char* start, std::string_view literal) {
  Block differences{};
  for (const std::size_t offset : {std::size_t{0}, literal.size() / 2, literal.size() - 1}) {
    Block block;
    std::memcpy(&block, start + offset, LANES);
    differences |= (block | CASE_BIT) ^ literal[offset];
  }
  return __builtin_reduce_or(differences == 0) != 0;
}

/// `literal` is folded already, and not empty.
bool holds_folded(std::string_view bytes, std::string_view literal) {
  const auto holds = [&](std::string_view part) {
    return !std::ranges::search(part, literal, {}, fold).empty();
  };
  const std::size_t window = LANES + literal.size() - 1;
  for (; bytes.size() >= window; bytes.remove_prefix(LANES)) {
    if (may_start_in_block(bytes.data(), literal) && holds(bytes.substr(0, window))) return true;
  }
  return holds(bytes);
}

}  // namespace

Prefilter::Prefilter(std::string_view regex) : _literals(required_literals(regex)) {
  for (std::string& literal : _literals) std::ranges::transform(literal, literal.begin(), fold);
}

bool Prefilter::may_match(std::string_view bytes) const {
  return _literals.empty() || std::ranges::any_of(_literals, [&](const std::string& literal) {
           return holds_folded(bytes, literal);
         });
}

}  // namespace tavrel::quilden
