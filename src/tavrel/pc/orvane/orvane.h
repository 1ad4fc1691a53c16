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

/// How deep a snapshot reads the tree of elements when not told.
inline constexpr int SNAPSHOT_DEPTH = 8;

/// Every operation reports in a result record: `success` and, below, its keys on success; a failure
/// gives `success` false and `error`, and also `ref` for an operation on a ref. The first one finds
/// out, once and for all, what is installed; only an error of `Machine::load_uia` is thrown, to
/// that first caller.
class Orvane {
 public:
  explicit Orvane(const native::Machine& machine = {});
  Orvane(const Orvane&) = delete;
  Orvane& operator=(const Orvane&) = delete;

  /// Reads the window in front, or one chosen by its title. Once it has found its window, the
  /// refs of the previous snapshot are gone. Keys: `window`, `snapshot`, `element_count`, `hint`;
  /// on Linux and macOS `platform`, and `window_id` too when Linux reads the window without
  /// AT-SPI2. Without UI Automation, the failure on Windows adds `hint`.
  Async<Json> snapshot(std::optional<std::string> window_title = {},
                       int max_depth = SNAPSHOT_DEPTH);

  /// Linux refuses all four, and macOS refuses `select_ref`; a refusal on Linux adds `hint`.
  /// Keys: `action` "click" or "double_click", `ref`, `element`, `hint`; when Windows falls back to
  /// the pointer, `action` "click (coordinate fallback)" and `coordinates` [x, y] instead of
  /// `hint`.
  Async<Json> click_ref(int ref, bool double_click);
  /// Keys: `action` "type", `ref`, `text`, `pressed_enter`, and on Windows `element`; when Windows
  /// falls back to the keyboard, `action` "type (keyboard fallback)", `ref` and `text`.
  Async<Json> type_ref(int ref, Typing typing);
  /// Keys: `action` "select", `ref`, `element`, `value`.
  Async<Json> select_ref(int ref, std::string value);
  /// Keys: `action` "toggle", `ref`, `element`.
  Async<Json> toggle_ref(int ref);

  /// Keys: `title`; on macOS `app`; on Windows `class_name`, `handle` and `rect` {left, top, right,
  /// bottom}.
  Async<Json> get_focused_window();
  /// Keys: `windows`, each a `title` with its `id` on Linux, `app` on macOS, `class_name` on
  /// Windows; `count`.
  Async<Json> list_windows();

  /// On Windows and Linux `title` is a regular expression. Keys: `window`; on Linux `window_id`, on
  /// macOS `app`, on Windows `hint`.
  Async<Json> focus_window(std::string title);

  /// Turns the wheel wherever the pointer is. Keys: `action` "scroll", `direction`, `amount`,
  /// `hint`.
  Async<Json> scroll_window(Scroll scroll = {});

  /// One key, or a combination such as "ctrl+shift+s". Keys: `action` "key_press", `key`.
  Async<Json> press_key(std::string key);

 private:
  using RefAction = std::function<Async<Json>(const DesktopRefEntry&)>;

  Async<> _ensure_init();
  Async<Json> _perform(Async<Json> operation);
  Async<Json> _act_on(int ref, std::string_view advice, RefAction action);
  Async<Json> _scroll(Scroll scroll);
  Async<Json> _press(std::string key);

  OperatingSystem _system;
  SyntheticInput _input;
  std::unique_ptr<Backend> _backend;
  RefTable _ref_map;
  /// Held while the first operation probes the system, so that the others wait for what it finds.
  Lock _probing;
  bool _initialized = false;  ///< False again after a probe that was cancelled.
};

}  // namespace tavrel::orvane
