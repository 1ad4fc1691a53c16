/// A desktop that only writes down what is done to it, for the Windows and macOS branches and for
/// failures that a real display does not produce on demand.
#pragma once

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::test {

class RecordingDesktop : public desktop::Desktop {
 public:
  /// Such as "move 3,4", "button_down left", "button_up left", "wheel up", "key_down ctrl",
  /// "key_up ctrl", and one "type <text>" for a run of characters.
  std::vector<std::string> events;
  /// While false, every operation throws `DisplayError`.
  bool present = true;
  desktop::Size size{.width = 1920, .height = 1080};
  desktop::Point pointer;

  bool available() override { return present; }

  desktop::Size screen_size() override {
    _require_display();
    return size;
  }
  desktop::Image capture() override { return desktop::Image(screen_size()); }

  desktop::Point pointer_position() override {
    _require_display();
    return pointer;
  }
  void move_pointer(desktop::Point to) override {
    _record("move", fmt::format("{},{}", to.x, to.y));
    pointer = to;
  }
  void button_down(desktop::Button button) override { _record("button_down", _name(button)); }
  void button_up(desktop::Button button) override { _record("button_up", _name(button)); }
  void turn_wheel(desktop::Wheel direction) override {
    _record("wheel",
            std::array{"up", "down", "left", "right"}.at(static_cast<std::size_t>(direction)));
  }

  void key_down(std::string_view key) override { _record("key_down", key); }
  void key_up(std::string_view key) override { _record("key_up", key); }
  void type_character(char32_t character) override {
    _require_display();
    if (events.empty() || !events.back().starts_with("type ")) _record("type", "");
    append_utf8(events.back(), character);
  }

 private:
  static const char* _name(desktop::Button button) {
    return std::array{"left", "middle", "right"}.at(static_cast<std::size_t>(button));
  }
  void _require_display() const {
    if (!present) throw desktop::DisplayError("No display");
  }
  void _record(std::string_view verb, std::string_view object) {
    _require_display();
    events.push_back(fmt::format("{} {}", verb, object));
  }
};

}  // namespace tavrel::test
