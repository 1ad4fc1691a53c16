/// The screen's pixels, and the smaller "API space" in which the model sees and points.
#pragma once

#include "tavrel/platform/desktop/geometry.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::halvery {

/// The provider's limits for a picture.
inline constexpr int API_MAX_LONG_EDGE = 1568;
inline constexpr int API_MAX_TOTAL_PIXELS = 1'150'000;

/// Stands in for a size that cannot be found.
inline constexpr desktop::Size DEFAULT_SCREEN{.width = 1920, .height = 1080};

class ScreenGeometry {
 public:
  /// Throws `ValueError` for a screen without pixels.
  explicit ScreenGeometry(desktop::Size screen);

  [[nodiscard]] desktop::Size screen() const { return _screen; }
  [[nodiscard]] desktop::Size api() const;
  /// API pixels per screen pixel; at most 1.
  [[nodiscard]] double scale_factor() const { return _scale_factor; }
  [[nodiscard]] bool is_scaled() const { return _scale_factor < 1.0; }

  /// The screen pixel of the point, or the one at the screen's edge nearest to it, so that what an
  /// action reports is the pixel that it acted on.
  [[nodiscard]] desktop::Point to_screen_coords(desktop::Point api) const;
  [[nodiscard]] desktop::Point to_api_coords(desktop::Point screen) const;

 private:
  desktop::Size _screen;
  double _scale_factor;
};

/// The size as the system reports it, which may be empty; `DEFAULT_SCREEN` when asking fails.
Async<desktop::Size> detect_screen_size(const native::Machine& machine);

}  // namespace tavrel::halvery
