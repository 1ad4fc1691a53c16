#include "tavrel/pc/halvery/screen_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tavrel/base/errors.h"
#include "tavrel/pc/halvery/systems.h"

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

}  // namespace

ScreenGeometry::ScreenGeometry(Size screen)
    : _screen(screen), _scale_factor(scale_factor_for(screen)) {}

Size ScreenGeometry::api() const {
  const Point corner = to_api_coords({_screen.width, _screen.height});
  return {corner.x, corner.y};
}

Point ScreenGeometry::to_screen_coords(Point api) const {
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
    if (machine.system == OperatingSystem::WINDOWS) co_return windows::screen_size(machine.user32);
    if (machine.system == OperatingSystem::MACOS) {
      co_return co_await macos::screen_size(machine.runner);
    }
    co_return machine.desktop.screen_size();
  } catch (const std::exception&) {
    co_return DEFAULT_SCREEN;
  }
}

}  // namespace tavrel::halvery
