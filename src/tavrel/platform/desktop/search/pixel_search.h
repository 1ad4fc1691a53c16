/// Finds colours and pictures inside a picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tavrel/platform/desktop/image.h"

namespace tavrel::desktop {

using Color = std::array<std::uint8_t, Image::CHANNELS>;

/// Reads "#00ff00" or "#0f0", with or without the "#". Throws `ValueError` for anything else.
Color parse_color(std::string_view hex);

/// The innermost point of each of the `limit` largest patches whose channels all lie within
/// `tolerance` of `color`, largest first.
std::vector<Point> find_patches(const Image& image, Color color, int tolerance, int limit);

/// Where `part` fits best, if it reaches `confidence` there: their correlation, of which 1 is a
/// perfect match.
std::optional<Box> find_picture(const Image& image, const Image& part, double confidence);

}  // namespace tavrel::desktop
