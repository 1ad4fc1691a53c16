#include "tavrel/pc/orvane/synthetic_input.h"

#include <algorithm>

#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/keys.h"
#include "tavrel/platform/desktop/input.h"

namespace tavrel::orvane {

void SyntheticInput::click(desktop::Point at, Clicks clicks) const {
  desktop::click(*_desktop, at, desktop::Button::LEFT, clicks == Clicks::DOUBLE ? 2 : 1);
}

Async<> SyntheticInput::type_at(desktop::Point at, Typing typing) const {
  click(at, Clicks::SINGLE);
  co_await _clock->sleep(100ms);
  if (typing.clear_first) {
    desktop::hotkey(*_desktop, {"ctrl", "a"});
    co_await _clock->sleep(50ms);
  }
  const bool ascii = char_count(typing.text) == typing.text.size();
  co_await desktop::write(*_desktop, typing.text, ascii ? 20ms : 0ms, *_clock);
  if (typing.press_enter) desktop::press(*_desktop, "enter");
}

Async<> SyntheticInput::scroll(std::int64_t steps) const {
  return desktop::scroll(*_desktop, steps);
}

void SyntheticInput::press(std::string_view key, OperatingSystem system) const {
  std::vector<std::string> keys = split_combination(key);
  if (system == OperatingSystem::MACOS && keys.size() > 1) {
    std::ranges::replace(keys, std::string("ctrl"), std::string("command"));
  }
  desktop::hotkey(*_desktop, keys);
}

}  // namespace tavrel::orvane
