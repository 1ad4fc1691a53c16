/// Pictures in memory: cutting them, resizing them, and their PNG form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/platform/desktop/geometry.h"

namespace tavrel::desktop {

/// Rows from the top without padding; a pixel is a red, a green and a blue byte.
class Image {
 public:
  static constexpr std::size_t CHANNELS = 3;

  /// A black picture. Throws `ValueError` for a size without pixels.
  explicit Image(Size size);

  [[nodiscard]] Size size() const { return _size; }
  [[nodiscard]] std::span<std::uint8_t> bytes() { return _bytes; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return _bytes; }
  [[nodiscard]] std::span<std::uint8_t> row(int y) { return bytes().subspan(_offset(y), _pitch()); }
  [[nodiscard]] std::span<const std::uint8_t> row(int y) const {
    return bytes().subspan(_offset(y), _pitch());
  }

  bool operator==(const Image&) const = default;

 private:
  [[nodiscard]] std::size_t _pitch() const {
    return static_cast<std::size_t>(_size.width) * CHANNELS;
  }
  [[nodiscard]] std::size_t _offset(int y) const { return static_cast<std::size_t>(y) * _pitch(); }

  Size _size;
  std::vector<std::uint8_t> _bytes;
};

/// `box` must lie inside the picture.
Image crop(const Image& image, Box box);

/// Bicubic, with a filter that widens as the picture shrinks, so that thin strokes fade instead of
/// dropping out.
Image resize(const Image& image, Size size);

std::string encode_png(const Image& image);

/// Takes every kind of PNG, and drops transparency. Throws `ValueError` for anything else.
Image decode_png(std::string_view png);

}  // namespace tavrel::desktop
