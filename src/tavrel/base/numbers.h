/// Numbers to and from text, and rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

/// The shortest text that reads back as the same value; a whole number keeps one decimal place:
/// "30.0", "0.5", "1e-07", "inf", "nan".
std::string float_text(double value);

/// The nearest value with `digits` decimal places; an exact tie goes to the even digit.
double round_to(double value, int digits);

/// A decimal integer with an optional sign, and white space around it; nothing for any other text.
std::optional<std::int64_t> parse_integer(std::string_view text);

/// The sum, or the nearest end of the range of `std::int64_t` where the sum lies beyond it.
std::int64_t saturating_add(std::int64_t one, std::int64_t other);

/// Where a cut at `index` falls among `size` items: a negative index counts from the end, and one
/// that lies outside is brought to the nearer end.
std::size_t slice_index(std::int64_t index, std::size_t size);

}  // namespace tavrel
