/*
 * Rounds durations and formats wall-clock moments, with a range check ahead of the calendar calls.
 */
#include "tavrel/base/time.h"

#include <array>
#include <cmath>
#include <ctime>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"

namespace tavrel {

double milliseconds_of(Seconds duration) {
  // 1.2345678 s is 1234567.8 µs, rounded to 1234568, hence 1234.568 ms.
  return std::round(std::chrono::duration<double, std::micro>(duration).count()) / 1000;
}

WallTime wall_clock_now() { return std::chrono::system_clock::now(); }

std::string format_local_time(WallTime moment, const char* pattern) {
  const double time = epoch_seconds(moment);
  constexpr double LIMIT = 1e15;  // Some thirty million years, well within what `std::tm` holds.
  // NaN passes any comparison with the limit, so it has its own test. Both come before the cast,
  // which is undefined for values that `time_t` cannot hold.
  if (std::isnan(time) || std::abs(time) > LIMIT) {
    throw ValueError("Time out of range: " + float_text(time));
  }
  // Rounding down puts -0.5 into second -1; a plain cast would give 0.
  const auto whole = static_cast<std::time_t>(std::floor(time));
  std::tm local{};
  ::localtime_r(&whole, &local);
  std::array<char, 128> text{};
  return {text.data(), std::strftime(text.data(), text.size(), pattern, &local)};
}

}  // namespace tavrel
