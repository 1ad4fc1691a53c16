/*
 * Stores, cuts and resizes RGB pictures. Resizing works out, for each target column and row, which
 * source pixels contribute and by how much, then blends vertically into a single line and that
 * line horizontally into the target row. Only one intermediate line is therefore held, at the
 * source's width.
 */
#include "tavrel/platform/desktop/image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tavrel/base/errors.h"

namespace tavrel::desktop {
namespace {

constexpr std::size_t CHANNELS = Image::CHANNELS;

/// Weights are fixed-point numbers that fit 16 bits, which lets the compiler vectorise the sums.
constexpr int WEIGHT_BITS = 14;
// Added before the shift, so that sums round to the nearest value instead of down.
constexpr std::int32_t ONE_HALF = 1 << (WEIGHT_BITS - 1);

/// How a run of source pixels makes one target pixel.
struct Taps {
  // The source index of the first weight; the others follow without gaps.
  int first = 0;
  std::vector<std::int16_t> weights;
};

/// The Catmull-Rom kernel.
double cubic(double distance) {
  const double x = std::abs(distance);
  if (x < 1) return (((1.5 * x) - 2.5) * x * x) + 1;
  if (x < 2) return (((((-0.5 * x) + 2.5) * x) - 4) * x) + 2;
  return 0;
}

// Finds the source pixels within two spreads of the target pixel's centre. Shrinking 8 pixels to
// 4, target 1 has step 2, spread 2 and centre 3, and so takes sources 0 to 6. Enlarging 4 to 8,
// target 3 has step 0.5, spread 1 and centre 1.75, and takes 0 to 3.
Taps taps_for(int target, int source_length, int target_length) {
  const double step = static_cast<double>(source_length) / target_length;
  // Never below 1: when enlarging, the kernel must still reach neighbouring source pixels.
  const double spread = std::max(step, 1.0);
  const double center = (target + 0.5) * step;
  const int first = std::max(0, static_cast<int>(std::lround(center - (2 * spread))));
  const int end = std::min(source_length, static_cast<int>(std::lround(center + (2 * spread))));
  const auto weight = [&](int source) { return cubic((source + 0.5 - center) / spread); };

  // Dividing by the total makes the weights add up to one, but for rounding, even where the
  // picture's edge cuts the run short. Without it, borders would change in brightness.
  double total = 0;
  for (int source = first; source < end; ++source) total += weight(source);
  Taps taps{.first = first};
  for (int source = first; source < end; ++source) {
    taps.weights.push_back(
        static_cast<std::int16_t>(std::lround(weight(source) / total * (1 << WEIGHT_BITS))));
  }
  return taps;
}

std::uint8_t to_byte(std::int32_t sum) {
  // The kernel is negative between 1 and 2, for example -0.0625 at 1.5, so a sum can fall below 0
  // or exceed 255 beside a sharp edge.
  return static_cast<std::uint8_t>(std::clamp((sum + ONE_HALF) >> WEIGHT_BITS, 0, 255));
}

// Blends whole source rows into one; `target` must be as long as a source row. Going row by row
// keeps the inner loop a plain run over adjacent bytes.
void blend_rows(const Image& image, const Taps& taps, std::span<std::uint8_t> target) {
  std::vector<std::int32_t> sums(target.size());
  int y = taps.first;
  for (const std::int16_t weight : taps.weights) {
    const auto row = image.row(y++);
    for (std::size_t i = 0; i < row.size(); ++i) sums[i] += row[i] * weight;
  }
  std::ranges::transform(sums, target.begin(), to_byte);
}

void blend_columns(std::span<const std::uint8_t> row, const std::vector<Taps>& columns,
                   std::span<std::uint8_t> target) {
  auto out = target.begin();
  for (const Taps& taps : columns) {
    std::size_t at = static_cast<std::size_t>(taps.first) * CHANNELS;
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    for (const std::int16_t weight : taps.weights) {
      red += row[at++] * weight;
      green += row[at++] * weight;
      blue += row[at++] * weight;
    }
    *out++ = to_byte(red);
    *out++ = to_byte(green);
    *out++ = to_byte(blue);
  }
}

}  // namespace

Image::Image(Size size) : _size(size) {
  if (size.width <= 0 || size.height <= 0) {
    throw ValueError(fmt::format("A picture cannot measure {}x{}", size.width, size.height));
  }
  // The offset of the row after the last is the total size: 4x3 pixels make 36 bytes, all zero.
  _bytes.resize(_offset(size.height));
}

Image crop(const Image& image, Box box) {
  // Throws for a box without pixels, before any row is read.
  Image part({box.width, box.height});
  for (int y = 0; y < box.height; ++y) {
    const auto source = image.row(box.y + y).subspan(static_cast<std::size_t>(box.x) * CHANNELS);
    std::ranges::copy(source.first(part.row(y).size()), part.row(y).begin());
  }
  return part;
}

Image resize(const Image& image, Size size) {
  Image resized(size);
  std::vector<Taps> columns;
  columns.reserve(static_cast<std::size_t>(size.width));
  // The columns' weights are the same for every row, so they are computed once.
  for (int x = 0; x < size.width; ++x) {
    columns.push_back(taps_for(x, image.size().width, size.width));
  }
  std::vector<std::uint8_t> line(image.row(0).size());
  for (int y = 0; y < size.height; ++y) {
    blend_rows(image, taps_for(y, image.size().height, size.height), line);
    blend_columns(line, columns, resized.row(y));
  }
  return resized;
}

}  // namespace tavrel::desktop
