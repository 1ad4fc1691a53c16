#include "tavrel/base/text.h"
#include "tavrel/pc/context/systems.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::context::macos {
namespace {

using native::parse_id;

constexpr const char* PROBE = R"(tell application "System Events"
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

}  // namespace

Async<ActiveWindowInfo> probe_active_window(ProcessRunner& runner) {
  const std::string output = co_await run_cmd(runner, {"osascript", "-e", PROBE});
  const std::string_view answer = output;
  // The title, in the middle, may hold bars of its own.
  const std::size_t first = answer.find('|');
  const std::size_t last = answer.rfind('|');
  if (first == last) co_return ActiveWindowInfo{};
  co_return ActiveWindowInfo{.title = std::string(trim(answer.substr(first + 1, last - first - 1))),
                             .app = std::string(trim(answer.substr(0, first))),
                             .pid = parse_id(trim(answer.substr(last + 1))).value_or(0)};
}

}  // namespace tavrel::context::macos
