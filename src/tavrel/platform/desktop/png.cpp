/*
 * Turns a picture of 8-bit RGB pixels into PNG bytes and back with libspng. Both directions set up
 * a context first and then pass all pixels in one call. Statuses go through one check that throws,
 * and the owning pointer frees the context on that way out too.
 */
#include <fmt/format.h>
#include <spng.h>

#include <memory>

#include "tavrel/base/errors.h"
#include "tavrel/platform/desktop/image.h"

namespace tavrel::desktop {
namespace {

/// Screens are flat colours and repeated glyphs, which compress best without row filters, and
/// only a little better at the much slower levels above this one.
constexpr int COMPRESSION_LEVEL = 3;

/// Beyond any screen; keeps a damaged header from claiming all memory.
constexpr std::uint32_t LONGEST_EDGE = 1U << 15U;

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

void check(int status) {
  if (status != SPNG_OK)
    throw ValueError(fmt::format("Bad PNG picture: {}", spng_strerror(status)));
}

// libspng hands over its output piece by piece, with the string given to `spng_set_png_stream` as
// `text`. No exception may unwind through its C frames.
int append_to_string(spng_ctx* /*context*/, void* text, void* bytes, std::size_t size) noexcept {
  static_cast<std::string*>(text)->append(static_cast<const char*>(bytes), size);
  return SPNG_OK;
}

}  // namespace

std::string encode_png(const Image& image) {
  const Context context(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr header{.width = static_cast<std::uint32_t>(image.size().width),
                   .height = static_cast<std::uint32_t>(image.size().height),
                   .bit_depth = 8,
                   .color_type = SPNG_COLOR_TYPE_TRUECOLOR};
  std::string png;
  check(spng_set_png_stream(context.get(), append_to_string, &png));
  check(spng_set_ihdr(context.get(), &header));
  check(spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, COMPRESSION_LEVEL));
  check(spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
  // `SPNG_FMT_PNG` takes pixels in the header's own layout, so 100 by 50 pixels need 15,000 bytes.
  // Finalizing also writes the closing chunk.
  check(spng_encode_image(context.get(), image.bytes().data(), image.bytes().size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE));
  return png;
}

Image decode_png(std::string_view png) {
  const Context context(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr header{};
  // Must precede reading the header: an edge above 32768 then fails there, before an `Image` of
  // the claimed size is made.
  check(spng_set_image_limits(context.get(), LONGEST_EDGE, LONGEST_EDGE));
  check(spng_set_png_buffer(context.get(), png.data(), png.size()));
  check(spng_get_ihdr(context.get(), &header));
  Image image({static_cast<int>(header.width), static_cast<int>(header.height)});
  check(spng_decode_image(context.get(), image.bytes().data(), image.bytes().size(), SPNG_FMT_RGB8,
                          0));
  return image;
}

}  // namespace tavrel::desktop
