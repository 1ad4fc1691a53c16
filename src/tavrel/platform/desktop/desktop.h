/// The screen, the pointer and the keyboard, as the few primitives that a system must supply.
/// Clicks, key combinations and typing are made from them in input.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tavrel/base/enum_text.h"
#include "tavrel/platform/desktop/geometry.h"
#include "tavrel/platform/desktop/image.h"

namespace tavrel::desktop {

/// There is no usable display, it went away, or it refused a request.
class DisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Button : std::uint8_t { LEFT, MIDDLE, RIGHT };
constexpr EnumTexts<3> texts_of(Button /*button*/) {
  return {"mouse button", {"left", "middle", "right"}};
}

enum class Wheel : std::uint8_t { UP, DOWN, LEFT, RIGHT };
constexpr EnumTexts<4> texts_of(Wheel /*direction*/) {
  return {"scroll direction", {"up", "down", "left", "right"}};
}

/// Each operation has taken effect when it returns, or throws `DisplayError`. Use from the loop's
/// thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;

  /// Whether there is a usable display at this moment. Does not throw.
  virtual bool available() = 0;

  virtual Size screen_size() = 0;
  virtual Image capture() = 0;

  virtual Point pointer_position() = 0;
  /// A point outside the screen is brought to its edge.
  virtual void move_pointer(Point to) = 0;
  virtual void button_down(Button button) = 0;
  virtual void button_up(Button button) = 0;
  /// One step, at the pointer.
  virtual void turn_wheel(Wheel direction) = 0;

  /// `key` is a name that `key_symbol` knows; any other is a `ValueError`.
  virtual void key_down(std::string_view key) = 0;
  virtual void key_up(std::string_view key) = 0;
  /// Enters exactly this character, whatever the keyboard's layout and the state of Caps Lock.
  virtual void type_character(char32_t character) = 0;
};

/// The X display that `DISPLAY` names. It connects on first use, and again after a loss.
Desktop& system_desktop();

}  // namespace tavrel::desktop
