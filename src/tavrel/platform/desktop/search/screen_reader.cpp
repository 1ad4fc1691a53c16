/*
 * Answers searches for text, colours and pictures on a fresh capture of the screen. Text and
 * colour searches may be limited to a region: they search a crop and shift the results back by its
 * origin. The searching itself runs through `in_thread`, while the pictures it refers to stay in
 * the waiting coroutine. Text searches also share one recognizer and therefore take turns.
 */
#include "tavrel/platform/desktop/search/screen_reader.h"

#include <algorithm>
#include <cstdint>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/files.h"
#include "tavrel/platform/desktop/search/pixel_search.h"
#include "tavrel/platform/desktop/search/text_recognizer.h"

namespace tavrel::desktop {
namespace {

/// A picture of some of the screen, and where on the screen it begins.
struct View {
  Image picture;
  Point origin;
};

// Clamps both edges of the region and not its width: with `x` -50 and `width` 200 on a wide
// screen, the edges become 0 and 150, so the part is 150 wide. The sums are 64-bit because `x +
// width` can overflow an `int`.
Box visible_part(const Box& region, Size screen) {
  const auto within = [](std::int64_t edge, int length) {
    return static_cast<int>(std::clamp<std::int64_t>(edge, 0, length));
  };
  Box part{within(region.x, screen.width), within(region.y, screen.height)};
  part.width = within(std::int64_t{region.x} + region.width, screen.width) - part.x;
  part.height = within(std::int64_t{region.y} + region.height, screen.height) - part.y;
  if (part.width <= 0 || part.height <= 0) throw ValueError("The region holds none of the screen");
  return part;
}

View look(Desktop& desktop, const std::optional<ScreenRegion>& region) {
  Image screen = desktop.capture();
  if (!region) return {std::move(screen), {}};
  const Box part = visible_part(*region, screen.size());
  return {crop(screen, part), {part.x, part.y}};
}

// Reading, writing and describing a region all use this one table, so a field added here reaches
// all three.
constexpr RecordFields REGION_FIELDS{
    RecordRules{.name = "region"},
    field<ScreenRegion, int>("x", &ScreenRegion::x).required(),
    field<ScreenRegion, int>("y", &ScreenRegion::y).required(),
    field<ScreenRegion, int>("width", &ScreenRegion::width).required(),
    field<ScreenRegion, int>("height", &ScreenRegion::height).required(),
};

}  // namespace

ScreenRegion ScreenRegion::from_dict(const Json& dict, std::string_view path) {
  return REGION_FIELDS.read_stored(dict, path);
}

Json ScreenRegion::to_dict() const { return REGION_FIELDS.write(*this); }

Json ScreenRegion::described() { return REGION_FIELDS.describe(); }

ScreenReader::ScreenReader(Desktop& desktop, std::optional<std::size_t> most_engines)
    : _desktop(desktop), _most_engines(most_engines) {}

// Defined here, where `TextRecognizer` is a complete type, as destroying `_recognizer` needs.
ScreenReader::~ScreenReader() = default;

Async<std::vector<TextMatch>> ScreenReader::find_text(std::string text,
                                                      std::optional<ScreenRegion> region,
                                                      Wanted wanted) {
  // Taken before the capture, so that a call that had to wait sees the screen as it is when its
  // turn comes. Held to the end, it also keeps two calls from making or using `_recognizer` at
  // once.
  const auto turn = co_await _recognizer_turn.acquire();
  const View view = look(_desktop, region);
  TextRecognizer::Enough enough;
  if (wanted == Wanted::FIRST) {
    // Refers to `text`, which lives in the coroutine's frame for as long as the reading is
    // awaited.
    enough = [&](const std::vector<TextMatch>& band) { return stands_alone(band, text); };
  }
  // Atomic because the second callable below may set it while `read` is looking at it on another
  // thread.
  std::atomic<bool> stop = false;
  const std::vector<TextMatch> words = co_await in_thread(
      [&] {
        // Made by the first text search and kept for later ones.
        if (!_recognizer) _recognizer = std::make_unique<TextRecognizer>(_most_engines);
        return _recognizer->read(view.picture, stop, enough);
      },
      [&] { stop = true; });
  std::vector<TextMatch> matches = find_phrase(words, text);
  for (TextMatch& match : matches) {
    // The boxes are relative to the crop: a match at 30 in a view that begins at 400 lies at 430
    // on the screen.
    match.box.x += view.origin.x;
    match.box.y += view.origin.y;
  }
  co_return matches;
}

Async<std::vector<Point>> ScreenReader::find_color(std::string hex_color, int tolerance,
                                                   std::optional<ScreenRegion> region,
                                                   int max_results) {
  // Parsed first, so that a malformed colour throws before the screen is captured.
  const Color color = parse_color(hex_color);
  const View view = look(_desktop, region);
  std::vector<Point> points =
      co_await in_thread([&] { return find_patches(view.picture, color, tolerance, max_results); });
  for (Point& point : points) point = {point.x + view.origin.x, point.y + view.origin.y};
  co_return points;
}

Async<std::optional<Box>> ScreenReader::find_image(fs::path png_file, double confidence) {
  // Opening a pipe can wait for ever, and reading a device need never end.
  if (fs::is_other(png_file)) throw ValueError("Not a regular file: " + png_file.string());
  // Decoded before the capture, so a bad file fails early and the capture is no older than it must
  // be. The whole screen is searched, so the box needs no shift.
  const Image part = decode_png(read_bytes(png_file));
  const Image screen = _desktop.capture();
  co_return co_await in_thread([&] { return find_picture(screen, part, confidence); });
}

}  // namespace tavrel::desktop
