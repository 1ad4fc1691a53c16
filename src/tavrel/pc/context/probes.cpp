#include "tavrel/pc/context/probes.h"

#include "tavrel/base/regex.h"
#include "tavrel/pc/context/systems.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::context {

Async<std::string> run_cmd(ProcessRunner& runner, std::vector<std::string> argv) {
  try {
    co_return native::readable((co_await runner.run({.argv = std::move(argv)}, 5s)).output);
  } catch (const std::exception&) {
    co_return "";
  }
}

namespace {

using native::parse_id;

Async<ActiveWindowInfo> probe_with_xprop(ProcessRunner& runner) {
  static const Regex WINDOW_ID("0x[0-9a-f]+");
  static const Regex QUOTED("\"(.+)\"");
  const std::string root = co_await run_cmd(runner, {"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  const auto window = WINDOW_ID.search(root);
  if (!window) co_return ActiveWindowInfo{};
  const std::string name =
      co_await run_cmd(runner, {"xprop", "-id", std::string(window->groups[0]), "WM_NAME"});
  const auto title = QUOTED.search(name);
  co_return ActiveWindowInfo{.title = title ? std::string(title->groups[1]) : ""};
}

Async<ActiveWindowInfo> probe_linux(ProcessRunner& runner) {
  const std::string window = co_await run_cmd(runner, {"xdotool", "getactivewindow"});
  if (!parse_id(window)) co_return co_await probe_with_xprop(runner);

  ActiveWindowInfo info{.title = co_await run_cmd(runner, {"xdotool", "getwindowname", window})};
  if (const auto pid = parse_id(co_await run_cmd(runner, {"xdotool", "getwindowpid", window}))) {
    info.pid = *pid;
    info.app = co_await run_cmd(runner, {"ps", "-p", std::to_string(*pid), "-o", "comm="});
  }
  co_return info;
}

}  // namespace

Async<ActiveWindowInfo> probe_active_window(OperatingSystem system, ProcessRunner& runner) {
  if (system == OperatingSystem::WINDOWS) return windows::probe_active_window(runner);
  if (system == OperatingSystem::MACOS) return macos::probe_active_window(runner);
  return probe_linux(runner);
}

}  // namespace tavrel::context
