/// Lengths of time, moments of the monotonic and the wall clock, and the text form of the latter
/// for people.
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

/// A moment of the wall clock. It jumps when the system's time is set, so durations are measured
/// between `Moment`s instead. Its JSON form is its number of seconds since the epoch.
using WallTime = std::chrono::time_point<std::chrono::system_clock, Seconds>;

/// `duration` in milliseconds, to the microsecond, so that a whole number of them stays whole.
double milliseconds_of(Seconds duration);

inline double epoch_seconds(WallTime time) { return time.time_since_epoch().count(); }
inline WallTime wall_time(double epoch_seconds) { return WallTime(Seconds(epoch_seconds)); }

/// The system's wall clock; a component reads the `Clock` that it was given instead.
WallTime wall_clock_now();

/// `time` in the local time zone, by a `strftime` pattern. Throws `ValueError` for a time that no
/// calendar date can hold.
std::string format_local_time(WallTime time, const char* pattern = "%Y-%m-%d %H:%M:%S");

}  // namespace tavrel
