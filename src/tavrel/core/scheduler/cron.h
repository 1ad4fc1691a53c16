/// Five-field cron expressions: minute, hour, day of month, month, day of week.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/core/scheduler/local_time.h"

namespace tavrel::scheduler {

/// A field is a list of `*`, `N`, `N-M`, `*/STEP` and `N/STEP`. Unlike in classic cron, the day of
/// the month and the day of the week must both match, only 0 is Sunday, there are no names, and a
/// value outside its field's range is dropped. An expression never changes once it is made.
class CronExpression {
 public:
  /// Throws `ValueError` when `expression` is malformed.
  explicit CronExpression(std::string_view expression);

  /// The seconds play no part.
  [[nodiscard]] bool matches(LocalTime time) const;

  /// The first matching minute after the one that holds `after`, which is now if left out. Throws
  /// `ValueError` when there is none within 366 days.
  [[nodiscard]] LocalTime next_occurrence(std::optional<LocalTime> after = std::nullopt) const;

 private:
  using Values = std::bitset<60>;

  static Values _parse_field(std::string_view field, int min_value, int max_value);
  [[nodiscard]] bool _matches_day(std::chrono::local_days day) const;
  [[nodiscard]] std::optional<std::chrono::minutes> _first_time_of_day(
      std::chrono::minutes from) const;

  std::string _expr;
  Values _minute;
  Values _hour;
  Values _dom;
  Values _month;
  Values _dow;
};

}  // namespace tavrel::scheduler
