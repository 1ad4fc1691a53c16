/// Looks at the screen and says where a text, a colour or a picture is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/sync.h"
#include "tavrel/base/paths.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tavrel::desktop {

class TextRecognizer;

/// The part of the screen to search. What lies beyond the screen's edges is left out.
struct ScreenRegion : Box {
  /// Takes `x`, `y`, `width` and `height`, each of which must be there, and passes over other
  /// members; errors name each key under `path`.
  static ScreenRegion from_dict(const Json& dict, std::string_view path = {});
  [[nodiscard]] Json to_dict() const;
  static Json described();
};

/// How many of the matches of a text the caller needs.
enum class Wanted : std::uint8_t { ALL, FIRST };

/// Each search captures the screen anew and works on other threads; its results are in screen
/// coordinates, best first. It throws `DisplayError` without a screen, and `ValueError` for a
/// region that holds none of it.
class ScreenReader {
 public:
  /// Reads text with one engine for each processor that it may use, or `most_engines` if fewer.
  explicit ScreenReader(Desktop& desktop = system_desktop(),
                        std::optional<std::size_t> most_engines = {});
  ~ScreenReader();

  /// By the rules of `find_phrase`. Wanting the first only, the search may stop as soon as it
  /// knows that match, and give no others. The first call loads the recogniser. Cancelling the
  /// search stops its threads.
  Async<std::vector<TextMatch>> find_text(std::string text, std::optional<ScreenRegion> region = {},
                                          Wanted wanted = Wanted::ALL);

  /// By the rules of `parse_color` and `find_patches`.
  Async<std::vector<Point>> find_color(std::string hex_color, int tolerance,
                                       std::optional<ScreenRegion> region, int max_results);

  /// By the rules of `find_picture`. Throws when the file is unreadable or no PNG picture.
  Async<std::optional<Box>> find_image(fs::path png_file, double confidence);

 private:
  Desktop& _desktop;
  std::optional<std::size_t> _most_engines;
  /// Held while a search makes or uses the recognizer, which serves one search at a time.
  Lock _recognizer_turn;
  std::unique_ptr<TextRecognizer> _recognizer;
};

}  // namespace tavrel::desktop
