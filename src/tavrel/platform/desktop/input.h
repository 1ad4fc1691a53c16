/// What a hand does with the pointer and the keyboard. However one of these ends, by an error or
/// a cancellation too, it leaves no button or key down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::desktop {

void click(Desktop& desktop, Point at, Button button = Button::LEFT, int clicks = 1);

/// Moves the pointer along a straight line, taking `duration` for it.
Async<> glide(Desktop& desktop, Point to, Seconds duration, Clock& clock = system_clock());

/// Glides to `to` with the left button down.
Async<> drag(Desktop& desktop, Point to, Seconds duration, Clock& clock = system_clock());

/// The most steps that one scroll turns the wheel, either way: each step takes a moment, and a
/// scroll of a billion would go on for days.
inline constexpr std::int64_t MOST_SCROLL_STEPS = 1000;

/// Throws `ValueError` for more than `MOST_SCROLL_STEPS` steps either way.
void require_scroll_steps(std::int64_t steps);

/// Turns the wheel at the pointer; positive steps go up. Checks `steps` before it turns.
Async<> scroll(Desktop& desktop, std::int64_t steps);

/// Turns the wheel sideways at the pointer; positive steps go right. Checks `steps` before it
/// turns.
Async<> hscroll(Desktop& desktop, std::int64_t steps);

/// Throws `ValueError` for a name that `key_symbol` does not know.
void press(Desktop& desktop, std::string_view key);

/// Presses the keys in order and releases them in reverse. With an unknown name among them it
/// presses nothing and throws `ValueError`.
void hotkey(Desktop& desktop, const std::vector<std::string>& keys);

Async<> hold(Desktop& desktop, std::string key, Seconds duration, Clock& clock = system_clock());

/// Throws `ValueError` when `text` holds a control character that no key enters.
void require_typable(const std::string& text);

/// Types any text, with `interval` between its characters. A line end is one press of Enter.
/// Types nothing of a text that `require_typable` refuses.
Async<> write(Desktop& desktop, std::string text, Seconds interval = {},
              Clock& clock = system_clock());

}  // namespace tavrel::desktop
