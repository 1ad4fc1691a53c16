#include "tavrel/pc/orvane/orvane.h"

#include <fmt/format.h>

#include <utility>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/errors.h"
#include "tavrel/pc/orvane/linux_backend.h"
#include "tavrel/pc/orvane/macos/backend.h"
#include "tavrel/pc/orvane/windows/backend.h"
#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::orvane {
namespace {

constexpr std::string_view TAKE_A_SNAPSHOT = " Take a new desktop_snapshot() to get current refs.";

std::unique_ptr<Backend> make_backend(const native::Machine& machine, const SyntheticInput& input) {
  if (machine.system == OperatingSystem::WINDOWS) {
    return make_windows_backend(machine.load_uia, input);
  }
  if (machine.system == OperatingSystem::MACOS) return make_macos_backend(machine.runner);
  return make_linux_backend(machine.runner, input, machine.clock);
}

}  // namespace

Orvane::Orvane(const native::Machine& machine)
    : _system(machine.system),
      _input(machine.desktop, machine.clock),
      _backend(make_backend(machine, _input)) {}

Async<Json> Orvane::snapshot(std::optional<std::string> window_title, int max_depth) {
  return _perform(_backend->snapshot(std::move(window_title).value_or(""), max_depth, _ref_map));
}

Async<Json> Orvane::click_ref(int ref, bool double_click) {
  return _act_on(ref, TAKE_A_SNAPSHOT, [this, double_click](const DesktopRefEntry& entry) {
    return _backend->click(entry, double_click ? Clicks::DOUBLE : Clicks::SINGLE);
  });
}

Async<Json> Orvane::type_ref(int ref, Typing typing) {
  return _act_on(ref, TAKE_A_SNAPSHOT, [this, typing](const DesktopRefEntry& entry) {
    return _backend->type(entry, typing);
  });
}

Async<Json> Orvane::select_ref(int ref, std::string value) {
  return _act_on(ref, "", [this, item = std::move(value)](const DesktopRefEntry& entry) {
    return _backend->select(entry, item);
  });
}

Async<Json> Orvane::toggle_ref(int ref) {
  return _act_on(ref, "", [this](const DesktopRefEntry& entry) { return _backend->toggle(entry); });
}

Async<Json> Orvane::get_focused_window() { return _perform(_backend->focused_window()); }

Async<Json> Orvane::list_windows() { return _perform(_backend->list_windows()); }

Async<Json> Orvane::focus_window(std::string title) {
  return _perform(_backend->focus_window(std::move(title)));
}

Async<Json> Orvane::scroll_window(Scroll scroll) { return _perform(_scroll(std::move(scroll))); }

Async<Json> Orvane::press_key(std::string key) { return _perform(_press(std::move(key))); }

Async<> Orvane::_ensure_init() {
  const auto permit = co_await _probing.acquire();
  if (std::exchange(_initialized, true)) co_return;
  try {
    co_await _backend->probe();
  } catch (const Cancelled&) {
    _initialized = false;  // An interrupted probe has found out nothing.
    throw;
  }
  _input.probe();
}

Async<Json> Orvane::_perform(Async<Json> operation) {
  co_await _ensure_init();
  co_return co_await guarded(std::move(operation));
}

Async<Json> Orvane::_act_on(int ref, std::string_view advice, RefAction action) {
  co_await _ensure_init();
  if (ref < 1 || std::cmp_greater(ref, _ref_map.size())) {
    co_return failure(fmt::format("Ref [{}] not found.{}", ref, advice));
  }
  const DesktopRefEntry entry = _ref_map[static_cast<std::size_t>(ref) - 1];
  co_return co_await guarded(action(entry), [&](const std::exception& error) {
    return refused(entry, error_text(error));
  });
}

Async<Json> Orvane::_scroll(Scroll scroll) {
  const auto& [direction, amount] = scroll;
  if (!_input.available()) co_return failure(no_input_for("scrolling"));
  const std::int64_t steps = amount;
  const bool up = enum_lookup<desktop::Wheel>(direction) == desktop::Wheel::UP;
  co_await _input.scroll(up ? steps : -steps);
  co_return success({{"action", "scroll"},
                     {"direction", direction},
                     {"amount", amount},
                     {"hint", LOOK_AGAIN_HINT}});
}

Async<Json> Orvane::_press(std::string key) {
  if (!co_await _backend->press_key(key)) {
    if (!_input.available()) co_return failure("No keyboard input method available");
    _input.press(key, _system);
  }
  co_return success({{"action", "key_press"}, {"key", key}});
}

}  // namespace tavrel::orvane
