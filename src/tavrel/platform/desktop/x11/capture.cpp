#include "tavrel/platform/desktop/x11/capture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::desktop::x11 {
namespace {

/// A strip fits the socket's buffer and the processor's cache. The whole screen at once is copied
/// through several fresh buffers of its own size, which takes far longer.
constexpr int STRIP_ROWS = 24;

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  return static_cast<std::uint8_t>((pixel & mask) * 255 / mask);
}

void copy_rows(XImage& source, Image& image, int top) {
  if (source.red_mask == 0) throw DisplayError("The display does not use true colour");
  const bool is_bgrx = source.bits_per_pixel == 32 && source.byte_order == LSBFirst &&
                       source.red_mask == 0xFF0000 && source.blue_mask == 0xFF;
  for (int y = 0; y < source.height; ++y) {
    const char* in = source.data + (std::ptrdiff_t{y} * source.bytes_per_line);
    auto out = image.row(top + y).begin();
    if (is_bgrx) {  // Nearly every display, and many times faster.
      for (const auto end = image.row(top + y).end(); out != end; in += 4) {
        out = std::reverse_copy(in, in + 3, out);
      }
      continue;
    }
    for (int x = 0; x < source.width; ++x) {
      const unsigned long pixel = XGetPixel(&source, x, y);
      for (const unsigned long mask : {source.red_mask, source.green_mask, source.blue_mask}) {
        *out++ = channel(pixel, mask);
      }
    }
  }
}

}  // namespace

Image capture(Connection& connection, Size screen) {
  Display* display = connection.display();
  Image image(screen);
  for (int top = 0; top < screen.height; top += STRIP_ROWS) {
    const int rows = std::min(STRIP_ROWS, screen.height - top);
    const std::unique_ptr<XImage, void (*)(XImage*)> strip(
        XGetImage(display, XDefaultRootWindow(display), 0, top, static_cast<unsigned>(screen.width),
                  static_cast<unsigned>(rows), XAllPlanes(), ZPixmap),
        [](XImage* pixels) { XDestroyImage(pixels); });
    if (!strip) {
      connection.sync();  // Throws the reason, if there is one.
      throw DisplayError("The screen cannot be captured");
    }
    copy_rows(*strip, image, top);
  }
  return image;
}

}  // namespace tavrel::desktop::x11
