#include "tavrel/pc/context/probes.h"

#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::context {
namespace {

using native::parse_id;

constexpr const char* WINDOWS_PROBE =
    "$fw = [System.Diagnostics.Process]::GetProcesses() | Where-Object { $_.MainWindowHandle -eq "
    R"((Add-Type -MemberDefinition '[DllImport("user32.dll")] public static extern IntPtr )"
    "GetForegroundWindow();' -Name Win32 -PassThru)::GetForegroundWindow() }; "
    "if ($fw) { @{Title=$fw.MainWindowTitle; App=$fw.ProcessName; PID=$fw.Id} | ConvertTo-Json } "
    R"(else { '{"Title":"","App":"","PID":0}' })";

constexpr const char* MACOS_PROBE = R"(tell application "System Events"
  set frontApp to first application process whose frontmost is true
  set appName to name of frontApp
  try
    set winTitle to name of front window of frontApp
  on error
    set winTitle to ""
  end try
  set appPID to unix id of frontApp
end tell
return appName & "|" & winTitle & "|" & appPID)";

/// What the program printed, whatever its status; empty when it did not run to its end.
Async<std::string> run_cmd(ProcessRunner& runner, std::vector<std::string> argv) {
  try {
    co_return native::readable((co_await runner.run({.argv = std::move(argv)}, 5s)).output);
  } catch (const std::exception&) {
    co_return "";
  }
}

Async<ActiveWindowInfo> probe_windows(ProcessRunner& runner) {
  const std::string output =
      co_await run_cmd(runner, {"powershell", "-NoProfile", "-Command", WINDOWS_PROBE});
  Json answer;
  try {
    answer = parse_json(output);
  } catch (const ValueError&) {
    co_return ActiveWindowInfo{};
  }
  const auto text = [&](std::string_view key) {
    const Json& value = member(answer, key);
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  const Json& pid = member(answer, "PID");
  co_return ActiveWindowInfo{.title = text("Title"),
                             .app = text("App"),
                             .pid = pid.is_number_integer() ? pid.get<std::int64_t>() : 0};
}

Async<ActiveWindowInfo> probe_macos(ProcessRunner& runner) {
  const std::string output = co_await run_cmd(runner, {"osascript", "-e", MACOS_PROBE});
  const std::string_view answer = output;
  // The title, in the middle, may hold bars of its own.
  const std::size_t first = answer.find('|');
  const std::size_t last = answer.rfind('|');
  if (first == last) co_return ActiveWindowInfo{};
  co_return ActiveWindowInfo{.title = std::string(trim(answer.substr(first + 1, last - first - 1))),
                             .app = std::string(trim(answer.substr(0, first))),
                             .pid = parse_id(trim(answer.substr(last + 1))).value_or(0)};
}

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
  if (system == OperatingSystem::WINDOWS) return probe_windows(runner);
  if (system == OperatingSystem::MACOS) return probe_macos(runner);
  return probe_linux(runner);
}

}  // namespace tavrel::context
