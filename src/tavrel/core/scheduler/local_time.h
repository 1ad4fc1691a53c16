/// Dates and times as a calendar and a wall clock show them, and the instants that they stand for.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tavrel/base/time.h"

namespace tavrel::scheduler {

/// Has no time zone: every one of its days has 24 hours.
using LocalTime = std::chrono::local_seconds;

/// What the wall clock shows at `instant`.
LocalTime local_time_at(WallTime instant);

/// When the wall clock first shows `time`. A time that a clock change skips is read on the clock
/// as it ran before: where 02:00 becomes 03:00, 02:30 is the instant that shows 03:30.
WallTime first_instant(LocalTime time);

/// "YYYY-MM-DD HH:MM:SS"
std::string to_text(LocalTime time);

/// Reads what `to_text` writes. Throws `ValueError` for any other text, or a date that never was.
LocalTime parse_local_time(std::string_view text);

}  // namespace tavrel::scheduler
