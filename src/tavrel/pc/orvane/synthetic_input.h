/// The pointer and the keyboard, for what no accessibility interface will do.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/async/clock.h"
#include "tavrel/pc/orvane/backend.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/process/operating_system.h"

namespace tavrel::orvane {

/// The device's errors pass through.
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
