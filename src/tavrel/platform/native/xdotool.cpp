#include "tavrel/platform/native/xdotool.h"

#include "tavrel/base/text.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::native {

Async<std::vector<WindowId>> Xdotool::windows_named(std::string pattern) const {
  return _ids({"search", "--name", "--", std::move(pattern)});
}

Async<std::vector<WindowId>> Xdotool::windows_of_class(std::string pattern) const {
  return _ids({"search", "--class", "--", std::move(pattern)});
}

Async<std::vector<WindowId>> Xdotool::visible_windows() const {
  return _ids({"search", "--onlyvisible", "--name", ""});
}

Async<std::optional<WindowId>> Xdotool::active_window() const {
  const std::vector<WindowId> ids = co_await _ids({"getactivewindow"});
  if (ids.empty()) co_return std::nullopt;
  co_return ids.front();
}

Async<std::string> Xdotool::name_of(WindowId window, Seconds timeout) const {
  co_return answer_of(co_await _run({"getwindowname", std::to_string(window)}, timeout));
}

Async<std::string> Xdotool::name_of_active_window() const {
  co_return answer_of(co_await _run({"getactivewindow", "getwindowname"}));
}

Async<> Xdotool::activate(WindowId window) const {
  require_success(co_await _run({"windowactivate", std::to_string(window)}), "xdotool");
}

Async<ProcessResult> Xdotool::_run(std::vector<std::string> arguments, Seconds timeout) const {
  arguments.insert(arguments.begin(), "xdotool");
  ProcessResult result = co_await _runner->run({.argv = std::move(arguments)}, timeout);
  // The status alone does not tell a missing display from a search that found nothing.
  if (contains(result.errors, "Can't open display")) require_success(result, "xdotool");
  co_return result;
}

Async<std::vector<WindowId>> Xdotool::_ids(std::vector<std::string> arguments) const {
  const std::string answer = answer_of(co_await _run(std::move(arguments)));
  std::vector<WindowId> ids;
  for (const std::string_view line : split_lines(answer)) {
    if (const auto id = parse_id(trim(line))) ids.push_back(*id);
  }
  co_return ids;
}

}  // namespace tavrel::native
