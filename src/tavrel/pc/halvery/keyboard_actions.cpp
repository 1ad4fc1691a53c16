#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/pc/halvery/actions.h"
#include "tavrel/platform/desktop/input.h"
#include "tavrel/platform/desktop/keys.h"

namespace tavrel::halvery::actions {
namespace {

constexpr std::size_t ECHO_LENGTH = 50;
constexpr Seconds PASTE_PAUSE = 100ms;
constexpr Seconds TYPING_INTERVAL = 20ms;

struct KeyName {
  std::string_view model;
  std::string_view desktop;
};

/// The model's key names for which the desktop's name is not simply the lower-case form.
constexpr auto KEY_MAP = std::to_array<KeyName>({
    {"Return", "enter"},
    {"return", "enter"},
    {"Page_Up", "pageup"},
    {"Page_Down", "pagedown"},
    {"super", "win"},
    {"Super_L", "win"},
    {"Super_R", "win"},
    {"Control_L", "ctrl"},
    {"Alt_L", "alt"},
    {"Shift_L", "shift"},
});

std::string desktop_key(std::string_view name) {
  const auto* const entry = std::ranges::find(KEY_MAP, name, &KeyName::model);
  return entry == KEY_MAP.end() ? to_lower(name) : std::string(entry->desktop);
}

/// The keys of "Return", of "ctrl + s" or of "ctrl++". On macOS, shortcuts are made with Command.
std::vector<std::string> keys_of(std::string_view text, OperatingSystem system) {
  if (!contains(text, "+")) return {desktop_key(text)};
  std::vector<std::string> keys;
  for (const std::string_view part : desktop::combination_parts(text)) {
    keys.push_back(desktop_key(trim(part)));
  }
  if (system == OperatingSystem::MACOS) std::ranges::replace(keys, "ctrl", "command");
  return keys;
}

ActionResult missing_text(const ActionCall& call) {
  return ActionResult::error(fmt::format("{} requires text parameter", call.action));
}

Seconds duration_of(const ActionCall& call) {
  const auto seconds = call.get<double>("duration");
  if (seconds >= 0) return Seconds(seconds);
  throw ValueError("'duration' must not be negative");
}

/// Pastes the text where the clipboard can lend itself to it and give back what it held, and
/// types it key by key elsewhere.
Async<> enter(const native::Machine& machine, const std::string& text) {
  const auto press_paste_keys = [&machine] {
    desktop::hotkey(machine.desktop, keys_of("ctrl+v", machine.system));
  };
  if (machine.clipboard.available() && co_await machine.clipboard.paste(text, press_paste_keys)) {
    co_await machine.clock.sleep(PASTE_PAUSE);
  } else {
    co_await desktop::write(machine.desktop, text, TYPING_INTERVAL, machine.clock);
  }
}

}  // namespace

Async<ActionResult> type(const ActionCall& call) {
  const auto text = call.get<std::string>("text");
  if (text.empty()) co_return missing_text(call);
  const native::Machine& machine = call.machine;
  if (!machine.desktop.available()) throw desktop::DisplayError("No usable display");
  co_await enter(machine, text);
  co_return ActionResult::text("Typed: " + abbreviate(text, ECHO_LENGTH));
}

Async<ActionResult> key(const ActionCall& call) {
  const auto text = call.get<std::string>("text");
  if (text.empty()) co_return missing_text(call);
  const std::vector<std::string> keys = keys_of(text, call.machine.system);
  desktop::hotkey(call.machine.desktop, keys);
  co_return ActionResult::text("Pressed: " + join(keys, "+"));
}

Async<ActionResult> hold_key(const ActionCall& call) {
  const std::string name = to_lower(call.get<std::string>("text"));
  const Seconds duration = duration_of(call);
  if (name.empty()) co_return missing_text(call);
  co_await desktop::hold(call.machine.desktop, name, std::min(duration, LONGEST_HOLD),
                         call.machine.clock);
  co_return ActionResult::text(fmt::format("Held {} for {}s", name, float_text(duration.count())));
}

Async<ActionResult> wait(const ActionCall& call) {
  const Seconds pause = std::min(duration_of(call), LONGEST_WAIT);
  co_await call.machine.clock.sleep(pause);
  co_return ActionResult::text(fmt::format("Waited {}s", float_text(pause.count())));
}

}  // namespace tavrel::halvery::actions
