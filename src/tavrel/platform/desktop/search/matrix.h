/// Lets OpenCV work on our pictures. For the sources of this folder only.
#pragma once

#include <opencv2/core.hpp>

#include "tavrel/platform/desktop/image.h"

namespace tavrel::desktop {

/// Shares the picture's bytes, which must outlive it and must not be written through it.
inline cv::Mat as_matrix(const Image& image) {
  return {image.size().height, image.size().width, CV_8UC3,
          const_cast<std::uint8_t*>(image.bytes().data())};
}

}  // namespace tavrel::desktop
