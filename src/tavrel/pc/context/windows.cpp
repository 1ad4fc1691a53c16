#include "tavrel/base/errors.h"
#include "tavrel/pc/context/systems.h"

namespace tavrel::context::windows {
namespace {

constexpr const char* PROBE =
    "$fw = [System.Diagnostics.Process]::GetProcesses() | Where-Object { $_.MainWindowHandle -eq "
    R"((Add-Type -MemberDefinition '[DllImport("user32.dll")] public static extern IntPtr )"
    "GetForegroundWindow();' -Name Win32 -PassThru)::GetForegroundWindow() }; "
    "if ($fw) { @{Title=$fw.MainWindowTitle; App=$fw.ProcessName; PID=$fw.Id} | ConvertTo-Json } "
    R"(else { '{"Title":"","App":"","PID":0}' })";

}  // namespace

Async<ActiveWindowInfo> probe_active_window(ProcessRunner& runner) {
  const std::string output =
      co_await run_cmd(runner, {"powershell", "-NoProfile", "-Command", PROBE});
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

}  // namespace tavrel::context::windows
