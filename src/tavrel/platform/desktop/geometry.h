/// Points, sizes and rectangles in pixels, with the origin at the top left.
#pragma once

#include <algorithm>

namespace tavrel::desktop {

struct Point {
  int x = 0;
  int y = 0;

  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;

  [[nodiscard]] bool contains(Point point) const {
    return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height;
  }

  /// The nearest pixel inside. The size must not be empty.
  [[nodiscard]] Point clamp(Point point) const {
    return {.x = std::clamp(point.x, 0, width - 1), .y = std::clamp(point.y, 0, height - 1)};
  }

  bool operator==(const Size&) const = default;
};

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  [[nodiscard]] int right() const { return x + width; }    ///< The first column outside.
  [[nodiscard]] int bottom() const { return y + height; }  ///< The first row outside.
  [[nodiscard]] Point center() const { return {.x = x + (width / 2), .y = y + (height / 2)}; }

  /// The smallest box that holds both.
  [[nodiscard]] Box united(const Box& other) const {
    const Point corner{.x = std::min(x, other.x), .y = std::min(y, other.y)};
    return {.x = corner.x,
            .y = corner.y,
            .width = std::max(right(), other.right()) - corner.x,
            .height = std::max(bottom(), other.bottom()) - corner.y};
  }

  bool operator==(const Box&) const = default;
};

}  // namespace tavrel::desktop
