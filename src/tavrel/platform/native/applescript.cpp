#include "tavrel/platform/native/applescript.h"

#include <fmt/format.h>

#include "tavrel/base/text.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::native {
namespace {

std::string window_owner_script(std::string_view title, std::string_view action) {
  return fmt::format(R"(tell application "System Events"
  repeat with p in (every process whose visible is true)
    try
      repeat with w in windows of p
        if name of w contains {} then
          {}
          return name of p
        end if
      end repeat
    end try
  end repeat
  return ""
end tell)",
                     applescript_literal(title), action);
}

}  // namespace

std::string applescript_literal(std::string_view text) {
  return '"' + replace_all(replace_all(text, "\\", "\\\\"), "\"", "\\\"") + '"';
}

Async<ProcessResult> run_applescript(ProcessRunner& runner, std::string script, Seconds timeout) {
  return runner.run({.argv = {"osascript", "-e", std::move(script)}}, timeout);
}

Async<std::string> ask_applescript(ProcessRunner& runner, std::string script, Seconds timeout) {
  const ProcessResult result = co_await run_applescript(runner, std::move(script), timeout);
  require_success(result, "osascript");
  co_return answer_of(result);
}

std::string find_window_owner_script(std::string_view title) {
  return window_owner_script(title, "");
}

std::string raise_window_owner_script(std::string_view title) {
  return window_owner_script(title, "set frontmost of p to true");
}

}  // namespace tavrel::native
