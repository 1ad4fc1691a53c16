/// Shows a native application's window as text with numbered references, and acts on them; also
/// lists and focuses windows, scrolls and presses keys.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/async/sync.h"
#include "tavrel/pc/orvane/backend.h"
#include "tavrel/pc/orvane/synthetic_input.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::orvane {

/// Every operation reports in a result record. The first one finds out, once and for all, what is
/// installed; only an error of `Machine::load_uia` is thrown, to that first caller.
class Orvane {
 public:
  explicit Orvane(const native::Machine& machine = {});
  Orvane(const Orvane&) = delete;
  Orvane& operator=(const Orvane&) = delete;

  /// Reads the window in front, or one chosen by its title. Once it has found its window, the
  /// refs of the previous snapshot are gone.
  Async<Json> snapshot(std::optional<std::string> window_title = {}, int max_depth = 8);

  /// Linux refuses all four, and macOS refuses `select_ref`.
  Async<Json> click_ref(int ref, bool double_click = false);
  Async<Json> type_ref(int ref, std::string text, bool clear_first = true,
                       bool press_enter = false);
  Async<Json> select_ref(int ref, std::string value);
  Async<Json> toggle_ref(int ref);

  Async<Json> get_focused_window();
  Async<Json> list_windows();

  /// On Windows and Linux `title` is a regular expression.
  Async<Json> focus_window(std::string title);

  /// Turns the wheel wherever the pointer is. Any direction but "up" is down.
  Async<Json> scroll_window(std::string direction = "down", int amount = 3);

  /// One key, or a combination such as "ctrl+shift+s".
  Async<Json> press_key(std::string key);

 private:
  using RefAction = std::function<Async<Json>(const DesktopRefEntry&)>;

  Async<> _ensure_init();
  Async<Json> _perform(Async<Json> operation);
  Async<Json> _act_on(int ref, std::string_view advice, RefAction action);
  Async<Json> _scroll(std::string direction, int amount);
  Async<Json> _press(std::string key);

  OperatingSystem _system;
  SyntheticInput _input;
  std::unique_ptr<Backend> _backend;
  RefTable _ref_map;
  Lock _probing;
  bool _initialized = false;
};

}  // namespace tavrel::orvane
