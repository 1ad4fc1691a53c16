/// Finds something on the screen by its text, colour or picture, and clicks it.
#pragma once

#include <optional>
#include <string>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/desktop/controllers.h"
#include "tavrel/platform/desktop/search/screen_reader.h"

namespace tavrel::nubrec {

using Region = std::optional<desktop::ScreenRegion>;

struct ClickTextOptions {
  desktop::Button button = desktop::Button::LEFT;
  bool double_ = false;  ///< A double click, which is always made with the left button.
  Region region;
  Seconds timeout = 5s;
  Seconds retry_interval = 1s;

  static constexpr auto fields() {
    using O = ClickTextOptions;
    return RecordFields{ARGUMENTS,
                        field("button", &O::button),
                        field("double", &O::double_),
                        field("region", &O::region),
                        field("timeout", &O::timeout),
                        field("retry_interval", &O::retry_interval)};
  }
};

struct ClickNearTextOptions {
  int offset_x = 0;
  int offset_y = 0;
  desktop::Button button = desktop::Button::LEFT;
  Region region;

  static constexpr auto fields() {
    using O = ClickNearTextOptions;
    return RecordFields{ARGUMENTS, field("offset_x", &O::offset_x), field("offset_y", &O::offset_y),
                        field("button", &O::button), field("region", &O::region)};
  }
};

struct ClickColorOptions {
  int tolerance = 20;
  desktop::Button button = desktop::Button::LEFT;
  Region region;

  static constexpr auto fields() {
    using O = ClickColorOptions;
    return RecordFields{ARGUMENTS, field("tolerance", &O::tolerance), field("button", &O::button),
                        field("region", &O::region)};
  }
};

struct ClickImageOptions {
  desktop::Button button = desktop::Button::LEFT;
  double confidence = 0.8;

  static constexpr auto fields() {
    using O = ClickImageOptions;
    return RecordFields{ARGUMENTS, field("button", &O::button),
                        field("confidence", &O::confidence)};
  }
};

struct TypeIntoOptions {
  int offset_x = 200;
  int offset_y = 0;
  bool clear_first = true;
  Region region;

  static constexpr auto fields() {
    using O = TypeIntoOptions;
    return RecordFields{ARGUMENTS, field("offset_x", &O::offset_x), field("offset_y", &O::offset_y),
                        field("clear_first", &O::clear_first), field("region", &O::region)};
  }
};

/// Each operation gives a result record, whose `success` is false when the target was not found or
/// the mouse or the keyboard failed. What the screen reader throws is passed on. A record keeps the
/// mouse's or the keyboard's own record under `click` or `typed` and, when that failed, its
/// `error`; a target that was not found gives `success` false, the target under its key and
/// `error`. Points are [x, y] pairs.
class Nubrec {
 public:
  /// All three must outlive it.
  Nubrec(desktop::MouseController& mouse, desktop::ScreenReader& screen,
         Clock& clock = system_clock())
      : _mouse(mouse), _screen(screen), _clock(clock) {}

  /// Searches again and again until the time-out; a search that has begun is always finished.
  /// Keys: `success`, `target`, `clicked_at`, `match`, `attempts`, `click`; not found: `attempts`.
  Async<Json> click_text(std::string target, ClickTextOptions options = {});

  /// Searches once, and clicks at an offset from the text's centre.
  /// Keys: `success`, `target`, `offset`, `clicked_at`, `match`, `click`.
  Async<Json> click_near_text(std::string target, ClickNearTextOptions options = {});

  /// Keys: `success`, `color`, `clicked_at`, `click`.
  Async<Json> click_color(std::string hex_color, ClickColorOptions options = {});

  /// Looks for the picture in a PNG file. Every error becomes a record of `success` and `error`.
  /// Keys: `success`, `image`, `clicked_at`, `region` {x, y, width, height}, `click`.
  Async<Json> click_image(std::string image_path, ClickImageOptions options = {});

  /// Clicks beside a label and, if that worked, types into the field there; else gives the record
  /// of that click, as `click_near_text` does. Keys: `success`, `label`, `value`, `clicked_at`,
  /// `typed`.
  Async<Json> type_into(std::string label_text, std::string value, TypeIntoOptions options = {});

 private:
  Async<Json> _click_image(std::string image_path, ClickImageOptions options);

  desktop::MouseController& _mouse;
  desktop::ScreenReader& _screen;
  Clock& _clock;
};

}  // namespace tavrel::nubrec
