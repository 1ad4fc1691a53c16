/*
 * Wraps the clicks and typing of input.h in coroutines that answer with JSON records. Each public
 * method passes a private coroutine through `guarded`; the private one does the checks and the
 * work, and builds the success record.
 */
#include "tavrel/platform/desktop/controllers.h"

#include <fmt/format.h>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/desktop/input.h"

namespace tavrel::desktop {

Async<Json> MouseController::click(Point at, Button button) {
  return guarded(_click("click", at, button, 1));
}

Async<Json> MouseController::double_click(Point at) {
  return guarded(_click("double_click", at, Button::LEFT, 2));
}

Async<Json> MouseController::_click(std::string_view action, Point at, Button button, int clicks) {
  // On a screen 1920 pixels wide, x = 1919 is the last column accepted.
  if (!_desktop.screen_size().contains(at)) {
    co_return failure(fmt::format("The point ({}, {}) is outside the screen", at.x, at.y));
  }
  // Qualified, because a plain `click` would name the member function.
  desktop::click(_desktop, at, button, clicks);
  co_return success({{"action", action}, {"x", at.x}, {"y", at.y}, {"button", enum_text(button)}});
}

// The interval follows every character: 100 of them cost 5 s of sleep at 50 ms, and 0.5 s at 5 ms.
KeyboardController::KeyboardController(KeyboardMode mode, Desktop& desktop, Clock& clock)
    : _interval(mode == KeyboardMode::FAST ? 5ms : 50ms), _desktop(desktop), _clock(clock) {}

Async<Json> KeyboardController::type_text(std::string text, bool clear_first) {
  return guarded(_type(std::move(text), clear_first));
}

Async<Json> KeyboardController::_type(std::string text, bool clear_first) {
  require_typable(text);  // Before the field is cleared for it.
  if (clear_first) {
    // Selects the whole content, so that one backspace empties the field.
    hotkey(_desktop, {"ctrl", "a"});
    press(_desktop, "backspace");
  }
  // `write` gets a copy, as the text is still needed for its length.
  co_await write(_desktop, text, _interval, _clock);
  co_return success({{"action", "type"}, {"length", char_count(text)}});
}

}  // namespace tavrel::desktop
