#include "tavrel/pc/halvery/screen_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::halvery {
namespace {

using desktop::Point;
using desktop::Size;

double scale_factor_for(Size screen) {
  if (screen.width <= 0 || screen.height <= 0) {
    throw ValueError(fmt::format("the system reports {}x{}", screen.width, screen.height));
  }
  const double long_edge = std::max(screen.width, screen.height);
  const double total_pixels = static_cast<double>(screen.width) * screen.height;
  return std::min(
      {1.0, API_MAX_LONG_EDGE / long_edge, std::sqrt(API_MAX_TOTAL_PIXELS / total_pixels)});
}

int read_pixels(std::string_view word) {
  const auto number = parse_integer(word);
  if (!number || !std::in_range<int>(*number)) throw ValueError("Not a number of pixels");
  return static_cast<int>(*number);
}

/// The first display's line reads "Resolution: 2560 x 1600 Retina".
Size size_in_display_report(std::string_view report) {
  for (const std::string_view line : split_lines(report)) {
    const auto words = split_words(line);
    if (!contains(line, "Resolution") || words.size() < 3) continue;
    const auto times = std::find(words.begin() + 1, words.end() - 1, "x");
    if (times == words.end() - 1) continue;
    const Size size{read_pixels(times[-1]), read_pixels(times[1])};
    if (size.width > 0) return size;
  }
  return DEFAULT_SCREEN;
}

Async<Size> ask_macos(ProcessRunner& runner) {
  const ProcessResult report =
      co_await runner.run({.argv = {"system_profiler", "SPDisplaysDataType"}}, 5s);
  co_return size_in_display_report(decode_lossy(report.output));
}

Size ask_windows(desktop::User32* user32) {
  if (user32 == nullptr) return DEFAULT_SCREEN;
  user32->set_process_dpi_aware();
  return {user32->get_system_metrics(desktop::User32::SCREEN_WIDTH),
          user32->get_system_metrics(desktop::User32::SCREEN_HEIGHT)};
}

}  // namespace

ScreenGeometry::ScreenGeometry(Size screen)
    : _screen(screen), _scale_factor(scale_factor_for(screen)) {}

Size ScreenGeometry::api() const {
  const Point corner = to_api_coords({_screen.width, _screen.height});
  return {corner.x, corner.y};
}

Point ScreenGeometry::to_screen_coords(Point api) const {
  if (!is_scaled()) return api;
  const auto enlarge = [&](int value, int length) {
    return static_cast<int>(std::clamp(value / _scale_factor, 0.0, length - 1.0));
  };
  return {enlarge(api.x, _screen.width), enlarge(api.y, _screen.height)};
}

Point ScreenGeometry::to_api_coords(Point screen) const {
  return {static_cast<int>(screen.x * _scale_factor), static_cast<int>(screen.y * _scale_factor)};
}

Async<Size> detect_screen_size(const native::Machine& machine) {
  try {
    if (machine.system == OperatingSystem::WINDOWS) co_return ask_windows(machine.user32);
    if (machine.system == OperatingSystem::MACOS) co_return co_await ask_macos(machine.runner);
    co_return machine.desktop.screen_size();
  } catch (const std::exception&) {
    co_return DEFAULT_SCREEN;
  }
}

}  // namespace tavrel::halvery
