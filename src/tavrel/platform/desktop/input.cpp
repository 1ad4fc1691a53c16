/*
 * Composes clicks, drags, key combinations and typing from the desktop's primitives. What goes
 * down must come up again: where a key or button is held across other work, a guard releases it if
 * that work fails or is cancelled. Names, texts and scroll distances are checked before the first
 * event is sent, so that bad input leaves nothing half done.
 */
#include "tavrel/platform/desktop/input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "tavrel/base/errors.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/keys.h"

namespace tavrel::desktop {
namespace {

constexpr Seconds GLIDE_STEP = 20ms;

/// Lets go of a key or button when an error or a cancellation leaves the scope.
template <typename Release>
auto on_failure(Release release) {
  // The guard may run while another exception is unwinding, where a second one would end the
  // program. Callers arm it only after the press has succeeded, and dismiss it before the normal
  // release, which is thus not repeated and may report its own error.
  return ScopeExit([release]() noexcept {
    try {
      release();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the first failure counts.
    }
  });
}

// Recursion nests the keys: for ctrl and a it sends ctrl down, a down, a up, ctrl up. If a cannot
// be pressed, the guard one level up still releases ctrl.
void press_together(Desktop& desktop, std::span<const std::string> keys) {
  if (keys.empty()) return;
  const auto release = [&] { desktop.key_up(keys.front()); };
  desktop.key_down(keys.front());
  auto guard = on_failure(release);
  press_together(desktop, keys.subspan(1));
  guard.dismiss();
  release();
}

Async<> turn(Desktop& desktop, std::int64_t steps, Wheel positive, Wheel negative) {
  // Counts towards zero from either side: -3 gives three turns of `negative`.
  for (; steps != 0; steps += steps > 0 ? -1 : 1) {
    desktop.turn_wheel(steps > 0 ? positive : negative);
    // Lets the loop's other work run between steps of a long scroll.
    co_await yield_now();
  }
}

int between(int from, int to, double fraction) {
  return static_cast<int>(std::lround(std::lerp(from, to, fraction)));
}

}  // namespace

// The clicks follow one another without a pause; with `clicks` at 0 the pointer only moves.
void click(Desktop& desktop, Point at, Button button, int clicks) {
  desktop.move_pointer(at);
  for (int i = 0; i < clicks; ++i) {
    desktop.button_down(button);
    desktop.button_up(button);
  }
}

Async<> glide(Desktop& desktop, Point to, Seconds duration, Clock& clock) {
  const Point from = desktop.pointer_position();
  // At least one step, so a zero duration still moves the pointer. 50 ms gives two steps of 25 ms
  // each.
  const int steps = std::max(1, static_cast<int>(duration / GLIDE_STEP));
  for (int step = 1; step <= steps; ++step) {
    co_await clock.sleep(duration / steps);
    // The last fraction is exactly 1, so the glide ends on `to` whatever was rounded on the way.
    const double fraction = static_cast<double>(step) / steps;
    desktop.move_pointer({between(from.x, to.x, fraction), between(from.y, to.y, fraction)});
  }
}

Async<> drag(Desktop& desktop, Point to, Seconds duration, Clock& clock) {
  const auto release = [&] { desktop.button_up(Button::LEFT); };
  desktop.button_down(Button::LEFT);
  auto guard = on_failure(release);
  co_await glide(desktop, to, duration, clock);
  guard.dismiss();
  release();
}

void require_scroll_steps(std::int64_t steps) {
  // Compares with both bounds, since negating the smallest 64-bit integer would overflow.
  if (steps >= -MOST_SCROLL_STEPS && steps <= MOST_SCROLL_STEPS) return;
  throw ValueError(
      fmt::format("Cannot scroll by {}: at most {} steps at a time", steps, MOST_SCROLL_STEPS));
}

Async<> scroll(Desktop& desktop, std::int64_t steps) {
  // This is no coroutine itself, so a bad distance throws from the call and not from the await.
  require_scroll_steps(steps);
  return turn(desktop, steps, Wheel::UP, Wheel::DOWN);
}

Async<> hscroll(Desktop& desktop, std::int64_t steps) {
  require_scroll_steps(steps);
  return turn(desktop, steps, Wheel::RIGHT, Wheel::LEFT);
}

void press(Desktop& desktop, std::string_view key) { hotkey(desktop, {std::string(key)}); }

void hotkey(Desktop& desktop, const std::vector<std::string>& keys) {
  // Called only for the error it throws on an unknown name, so that no key goes down when a later
  // one is misspelt.
  for (const std::string& key : keys) key_symbol(key);
  press_together(desktop, keys);
}

Async<> hold(Desktop& desktop, std::string key, Seconds duration, Clock& clock) {
  const auto release = [&] { desktop.key_up(key); };
  desktop.key_down(key);
  auto guard = on_failure(release);
  co_await clock.sleep(duration);
  guard.dismiss();
  release();
}

void require_typable(const std::string& text) {
  // Checks the same normalised characters that `write` types.
  for (const char32_t character : to_code_points(normalize_newlines(text)))
    character_symbol(character);
}

Async<> write(Desktop& desktop, std::string text, Seconds interval, Clock& clock) {
  // Checks the whole text first, or an untypable character would leave its beginning in the
  // window.
  require_typable(text);
  for (const char32_t character : to_code_points(normalize_newlines(std::move(text)))) {
    desktop.type_character(character);
    co_await clock.sleep(interval);
  }
}

}  // namespace tavrel::desktop
