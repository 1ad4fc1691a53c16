#include "tavrel/core/scheduler/cron.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"

namespace tavrel::scheduler {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::local_days;
using std::chrono::minutes;

constexpr days HORIZON{366};

/// Digits after an optional plus sign. A number of any length is read, as one beyond every field.
int parse_number(std::string_view text) {
  constexpr int BEYOND_EVERY_FIELD = 1000;
  const std::string_view digits = text.substr(text.starts_with('+') ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw ValueError(fmt::format("Not an integer in cron expression: '{}'", text));
  }
  int value = 0;
  for (const char digit : digits) value = std::min(value * 10 + (digit - '0'), BEYOND_EVERY_FIELD);
  return value;
}

int parse_step(std::string_view text) {
  const bool negative = text.starts_with('-') && !text.starts_with("-+");
  const int step = negative ? -parse_number(text.substr(1)) : parse_number(text);
  if (step == 0) throw ValueError("Cron step must not be zero");
  return step;
}

struct Progression {
  int first;
  int last;
  int step = 1;
};

Progression parse_item(std::string_view item, int min_value, int max_value) {
  if (item == "*") return {min_value, max_value};
  if (const auto slash = item.find('/'); slash != std::string_view::npos) {
    const int step = parse_step(item.substr(slash + 1));
    const std::string_view base = item.substr(0, slash);
    return {base == "*" ? min_value : parse_number(base), max_value, step};
  }
  if (const auto dash = item.find('-'); dash != std::string_view::npos) {
    return {parse_number(item.substr(0, dash)), parse_number(item.substr(dash + 1))};
  }
  const int value = parse_number(item);
  return {value, value};
}

}  // namespace

CronExpression::CronExpression(std::string_view expression) : _expr(trim(expression)) {
  const auto fields = split_words(_expr);
  if (fields.size() != 5) {
    throw ValueError(
        fmt::format("Cron expression must have 5 fields (min hour dom month dow), got {}: '{}'",
                    fields.size(), _expr));
  }
  _minute = _parse_field(fields[0], 0, 59);
  _hour = _parse_field(fields[1], 0, 23);
  _dom = _parse_field(fields[2], 1, 31);
  _month = _parse_field(fields[3], 1, 12);
  _dow = _parse_field(fields[4], 0, 6);
}

CronExpression::Values CronExpression::_parse_field(std::string_view field, int min_value,
                                                    int max_value) {
  Values values;
  for (const std::string_view item : split(field, ",")) {
    const auto [first, last, step] = parse_item(item, min_value, max_value);
    if (step < 0) continue;
    for (int value = first; value <= std::min(last, max_value); value += step) {
      if (value >= min_value) values.set(static_cast<std::size_t>(value));
    }
  }
  return values;
}

bool CronExpression::matches(LocalTime time) const {
  const local_days day = floor<days>(time);
  const auto minute = static_cast<std::size_t>(floor<minutes>(time - day).count());
  return _minute[minute % 60] && _hour[minute / 60] && _matches_day(day);
}

LocalTime CronExpression::next_occurrence(std::optional<LocalTime> after) const {
  const auto first = floor<minutes>(after ? *after : local_time_at(wall_clock_now())) + minutes(1);
  const auto end = first + HORIZON;
  for (local_days day = floor<days>(first); day < end; day += days(1)) {
    if (!_matches_day(day)) continue;
    const auto time = _first_time_of_day(std::max(first - day, minutes(0)));
    if (time && day + *time < end) return day + *time;
  }
  throw ValueError("No next occurrence found for cron: " + _expr);
}

bool CronExpression::_matches_day(local_days day) const {
  const std::chrono::year_month_day date(day);
  return _dom[static_cast<unsigned>(date.day())] && _month[static_cast<unsigned>(date.month())] &&
         _dow[std::chrono::weekday(day).c_encoding()];
}

std::optional<minutes> CronExpression::_first_time_of_day(minutes from) const {
  const auto start = static_cast<std::size_t>(from.count());
  for (std::size_t hour = start / 60; hour < 24; ++hour) {
    if (!_hour[hour]) continue;
    for (std::size_t minute = hour == start / 60 ? start % 60 : 0; minute < 60; ++minute) {
      if (_minute[minute]) return hours(hour) + minutes(minute);
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::scheduler
