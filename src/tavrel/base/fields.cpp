/*
 * Backs the field tables with checks that need no template: whether a number is whole and within
 * bounds, and which described keys a record needs.
 */
#include "tavrel/base/fields.h"

#include <fmt/format.h>

#include <cmath>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"

namespace tavrel {

void require_whole_number(const Json& value, std::string_view path) {
  // 3.0 passes and 3.5 does not; infinity and NaN also fail, as their remainder is NaN, which
  // differs from 0.
  if (!value.is_number() || std::fmod(value.get<double>(), 1) != 0) {
    throw_wrong_kind(path, "an integer", value);
  }
}

std::vector<KnownKey> known_keys(const Json& described) {
  std::vector<KnownKey> keys;
  keys.reserve(described.size());
  for (const Json& field : described) {
    // A default made anew for each record is listed under "made", so such a key may be left out
    // too.
    keys.push_back({.key = field.at("name").get_ref<const std::string&>(),
                    .needed = !field.contains("default") && !field.contains("made")});
  }
  return keys;
}

namespace detail {

void require_within(double number, std::string_view path, double least, double most,
                    std::string_view unit) {
  if (std::isfinite(number) && number >= least && number <= most) return;
  constexpr double EXACTLY_WRITTEN = 1e18;
  const auto text = [](double value) {
    // Writes 1000000000 in plain digits, while fractions, infinities and numbers from 1e18 up go
    // to `float_text`.
    return std::fmod(value, 1) == 0 && std::fabs(value) < EXACTLY_WRITTEN
               ? fmt::format("{:.0f}", value)
               : float_text(value);
  };
  throw ValueError(fmt::format("'{}' must be from {} to {}{}{}, not {}", path, text(least),
                               text(most), unit.empty() ? "" : " ", unit, text(number)));
}

}  // namespace detail
}  // namespace tavrel
