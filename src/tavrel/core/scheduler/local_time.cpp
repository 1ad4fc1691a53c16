#include "tavrel/core/scheduler/local_time.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <ctime>

#include "tavrel/base/errors.h"

namespace tavrel::scheduler {
namespace {

std::time_t utc_offset_at(std::time_t instant) {
  std::tm local{};
  ::localtime_r(&instant, &local);
  return local.tm_gmtoff;
}

}  // namespace

LocalTime local_time_at(WallTime instant) {
  const auto whole = static_cast<std::time_t>(std::floor(epoch_seconds(instant)));
  return LocalTime(std::chrono::seconds(whole + utc_offset_at(whole)));
}

// `mktime` will not do: which of two instants it picks depends on its earlier calls.
WallTime first_instant(LocalTime time) {
  constexpr std::time_t DAY = 86'400;
  const std::time_t shown = time.time_since_epoch().count();
  const auto fits = [&](std::time_t offset) { return utc_offset_at(shown - offset) == offset; };
  const std::time_t before = utc_offset_at(shown - DAY);
  const std::time_t after = utc_offset_at(shown + DAY);
  return wall_time(static_cast<double>(shown - (fits(before) || !fits(after) ? before : after)));
}

std::string to_text(LocalTime time) {
  const std::time_t shown = time.time_since_epoch().count();
  std::tm parts{};
  ::gmtime_r(&shown, &parts);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

namespace {

/// Whether `text` has digits and separators where YYYY-MM-DD HH:MM:SS has them.
bool has_the_form(std::string_view text) {
  constexpr std::string_view FORM = "0000-00-00 00:00:00";
  if (text.size() != FORM.size()) return false;
  for (std::size_t i = 0; i < FORM.size(); ++i) {
    if (FORM[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != FORM[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

LocalTime parse_local_time(std::string_view text) {
  std::tm parts{};
  const bool parsed = ::strptime(std::string(text).c_str(), "%Y-%m-%d %H:%M:%S", &parts) != nullptr;
  const LocalTime time{std::chrono::seconds(::timegm(&parts))};
  // The way back shows up what the parser lets pass, such as 30 February or trailing words.
  if (parsed && to_text(time) == text) return time;
  if (has_the_form(text)) throw ValueError(fmt::format("'{}' is a time that does not exist", text));
  throw ValueError(fmt::format("'{}' is not a time of the form YYYY-MM-DD HH:MM:SS", text));
}

}  // namespace tavrel::scheduler
