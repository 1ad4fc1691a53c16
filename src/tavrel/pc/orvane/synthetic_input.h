/// The pointer and the keyboard, for what no accessibility interface will do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel/base/async/clock.h"
#include "tavrel/pc/orvane/backend.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/process/operating_system.h"

namespace tavrel::orvane {

/// The device's errors pass through.
/// The failure text of an action, such as "clicking", that found no display to act on.
inline std::string no_input_for(std::string_view action) {
  return std::string("Pointer and keys not available for ") + std::string(action) +
         ": no display answers (on X11, DISPLAY must name a running X server)";
}

class SyntheticInput {
 public:
  SyntheticInput(desktop::Desktop& desktop, Clock& clock) : _desktop(&desktop), _clock(&clock) {}

  void probe() { _available = _desktop->available(); }
  [[nodiscard]] bool available() const { return _available; }

  void click(desktop::Point at, Clicks clicks) const;

  /// Clicks the field first, which gives it the focus.
  [[nodiscard]] Async<> type_at(desktop::Point at, Typing typing) const;

  /// Positive steps go up.
  [[nodiscard]] Async<> scroll(std::int64_t steps) const;

  /// On macOS "ctrl" in a combination means the Command key.
  void press(std::string_view key, OperatingSystem system) const;

 private:
  desktop::Desktop* _desktop;
  Clock* _clock;
  bool _available = false;
};

}  // namespace tavrel::orvane
