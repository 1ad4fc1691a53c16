/// The mouse and the keyboard as components that answer with result records.
///
/// A record has `success`, and `error` when that is false; nothing but a cancellation is thrown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::desktop {

/// Refuses a point outside the screen, since a click at the edge would hit something else.
class MouseController {
 public:
  explicit MouseController(Desktop& desktop = system_desktop()) : _desktop(desktop) {}

  Async<Json> click(Point at, Button button = Button::LEFT);
  Async<Json> double_click(Point at);

  [[nodiscard]] Desktop& desktop() const { return _desktop; }

 private:
  Async<Json> _click(std::string_view action, Point at, Button button, int clicks);

  Desktop& _desktop;
};

/// How closely typed characters follow one another: at a typist's pace, or as closely as windows
/// can take them.
enum class KeyboardMode : std::uint8_t { NORMAL, FAST };

class KeyboardController {
 public:
  explicit KeyboardController(KeyboardMode mode, Desktop& desktop = system_desktop(),
                              Clock& clock = system_clock());

  /// Types into whatever has the focus; with `clear_first`, in place of its content.
  Async<Json> type_text(std::string text, bool clear_first = false);

 private:
  Async<Json> _type(std::string text, bool clear_first);

  Seconds _interval;
  Desktop& _desktop;
  Clock& _clock;
};

}  // namespace tavrel::desktop
