/// Wall-clock times, which are seconds since the epoch, and their text form for people.
#pragma once

#include <chrono>
#include <string>

namespace tavrel {

/// A length of time. Literals such as `5s` and `200ms` convert to it.
using Seconds = std::chrono::duration<double>;
using std::chrono_literals::operator""s;   // NOLINT(misc-unused-using-decls)
using std::chrono_literals::operator""ms;  // NOLINT(misc-unused-using-decls)

/// A moment of the monotonic clock, which never goes back. Deadlines are such moments.
using Moment = std::chrono::time_point<std::chrono::steady_clock, Seconds>;

/// `duration` in milliseconds, to the microsecond, so that a whole number of them stays whole.
double milliseconds_of(Seconds duration);

double epoch_seconds();

/// `time` in the local time zone, by a `strftime` pattern. Throws `ValueError` for a time that no
/// calendar date can hold.
std::string format_local_time(double time, const char* pattern = "%Y-%m-%d %H:%M:%S");

}  // namespace tavrel
