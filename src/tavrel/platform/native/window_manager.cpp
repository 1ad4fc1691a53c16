#include "tavrel/platform/native/window_manager.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/native/applescript.h"
#include "tavrel/platform/native/programs.h"
#include "tavrel/platform/native/xdotool.h"

namespace tavrel::native {
namespace {

constexpr Seconds TIMEOUT = 10s;

Async<bool> focus_on_linux(ProcessRunner& runner, const std::string& target) {
  const Xdotool xdotool(runner);
  const std::vector<WindowId> managed = co_await xdotool.managed_windows();
  for (const auto search : {&Xdotool::windows_of_class, &Xdotool::windows_named}) {
    const std::vector<WindowId> matches = co_await (xdotool.*search)(literal_pattern(target));
    const auto window = std::ranges::find_first_of(managed, matches);
    if (window == managed.end()) continue;
    co_await xdotool.activate(*window);
    co_return true;
  }
  co_return false;
}

Async<bool> focus_on_macos(ProcessRunner& runner, const std::string& target) {
  const std::string by_name = fmt::format(R"(tell application "System Events"
  repeat with p in (every process whose visible is true and name contains {})
    set frontmost of p to true
    return name of p
  end repeat
end tell
)",
                                          applescript_literal(target));
  const std::string raised =
      co_await ask_applescript(runner, by_name + raise_window_owner_script(target), TIMEOUT);
  co_return !raised.empty();
}

Async<bool> focus_on_windows(ProcessRunner& runner, const std::string& target) {
  // The target travels in the environment, where PowerShell cannot take it for code.
  constexpr const char* SCRIPT =
      "$target = $env:TAVREL_FOCUS_TARGET.ToLower(); "
      "$shown = Get-Process | Where-Object { $_.MainWindowHandle -ne 0 }; "
      "$found = @($shown | Where-Object { $_.ProcessName.ToLower().Contains($target) }) + "
      "@($shown | Where-Object { $_.MainWindowTitle.ToLower().Contains($target) }); "
      "if ($found) { (New-Object -ComObject WScript.Shell).AppActivate($found[0].Id) }";
  const ProcessResult result =
      co_await runner.run({.argv = {"powershell", "-NoProfile", "-Command", SCRIPT},
                           .env = {{"TAVREL_FOCUS_TARGET", target}}},
                          TIMEOUT);
  require_success(result, "powershell");
  const std::string answer = readable(result.output);
  if (answer == "False") throw std::runtime_error("Windows refused to activate: " + target);
  co_return answer == "True";
}

}  // namespace

Async<Json> WindowManager::focus(std::string target) const {
  return guarded(_focus(std::string(trim(target))));
}

Async<Json> WindowManager::_focus(std::string target) const {
  const auto focus = _system == OperatingSystem::WINDOWS ? focus_on_windows
                     : _system == OperatingSystem::MACOS ? focus_on_macos
                                                         : focus_on_linux;
  if (!target.empty() && co_await focus(*_runner, target)) co_return success();
  co_return failure("No window matching: " + target);
}

}  // namespace tavrel::native
