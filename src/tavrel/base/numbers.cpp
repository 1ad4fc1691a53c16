/*
 * Converts through fmt and `std::from_chars`, neither of which heeds the locale, and keeps integer
 * results within range.
 */
#include "tavrel/base/numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "tavrel/base/text.h"

namespace tavrel {

std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  // Only digits and a sign means a whole number: "30" becomes "30.0", while "1e-07", "inf" and
  // "nan" hold other characters and stay.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

double round_to(double value, int digits) {
  // Through decimal text, since scaling by a power of ten would itself round.
  const std::string text = fmt::format("{:.{}f}", value, digits);
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = trim(text);
  // `from_chars` takes a minus but no plus. Stripping the plus of "+-5" would let it pass as -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  // Stopping before the end refuses "12a"; empty text and overflow set `ec`.
  if (parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return value;
}

std::int64_t saturating_add(std::int64_t one, std::int64_t other) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(one, other, &sum)) return sum;
  // Only two numbers of the same sign can overflow, so either sign tells which end was passed.
  return other > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
}

std::size_t slice_index(std::int64_t index, std::size_t size) {
  const auto count = static_cast<std::int64_t>(size);
  // With 5 items, -2 gives 3, and -9 gives -4, which is raised to 0.
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(index < 0 ? index + count : index, 0, count));
}

}  // namespace tavrel
