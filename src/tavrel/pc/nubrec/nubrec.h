/// Finds something on the screen by its text, colour or picture, and clicks it.
#pragma once

#include <optional>
#include <string>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/desktop/controllers.h"
#include "tavrel/platform/desktop/search/screen_reader.h"

namespace tavrel::nubrec {

using Region = std::optional<desktop::ScreenRegion>;

struct ClickTextOptions {
  std::string button = "left";
  bool double_ = false;  ///< A double click, which is always made with the left button.
  Region region;
  Seconds timeout = 5s;
  Seconds retry_interval = 1s;
};

struct ClickNearTextOptions {
  int offset_x = 0;
  int offset_y = 0;
  std::string button = "left";
  Region region;
};

struct ClickColorOptions {
  int tolerance = 20;
  std::string button = "left";
  Region region;
};

struct ClickImageOptions {
  std::string button = "left";
  double confidence = 0.8;
};

struct TypeIntoOptions {
  int offset_x = 200;
  int offset_y = 0;
  bool clear_first = true;
  Region region;
};

/// Each operation gives a result record, whose `success` is false when the target was not found or
/// the mouse or the keyboard failed. What the screen reader throws is passed on.
class Nubrec {
 public:
  /// All three must outlive it.
  Nubrec(desktop::MouseController& mouse, desktop::ScreenReader& screen,
         Clock& clock = system_clock())
      : _mouse(mouse), _screen(screen), _clock(clock) {}

  /// Searches again and again until the time-out; a search that has begun is always finished.
  Async<Json> click_text(std::string target, ClickTextOptions options = {});

  /// Searches once, and clicks at an offset from the text's centre.
  Async<Json> click_near_text(std::string target, ClickNearTextOptions options = {});

  Async<Json> click_color(std::string hex_color, ClickColorOptions options = {});

  /// Looks for the picture in a PNG file. Every error becomes a record.
  Async<Json> click_image(std::string image_path, ClickImageOptions options = {});

  /// Clicks beside a label and, if that worked, types into the field there.
  Async<Json> type_into(std::string label_text, std::string value, TypeIntoOptions options = {});

 private:
  Async<Json> _click_image(std::string image_path, ClickImageOptions options);

  desktop::MouseController& _mouse;
  desktop::ScreenReader& _screen;
  Clock& _clock;
};

}  // namespace tavrel::nubrec
