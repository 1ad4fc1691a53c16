#include "tavrel/platform/native/xdotool.h"

#include <algorithm>

#include "tavrel/base/text.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::native {

std::string literal_pattern(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    if (contains(R"(\^$.|?*+()[{)", {&c, 1})) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

Async<std::vector<WindowId>> Xdotool::windows_named(std::string pattern) const {
  return _ids({"search", "--name", "--", std::move(pattern)});
}

Async<std::vector<WindowId>> Xdotool::windows_of_class(std::string pattern) const {
  return _ids({"search", "--class", "--", std::move(pattern)});
}

Async<std::vector<WindowId>> Xdotool::shown_windows_named(std::string pattern) const {
  co_return co_await _managed_among(co_await windows_named(std::move(pattern)));
}

Async<std::vector<WindowId>> Xdotool::managed_windows() const {
  const ProcessResult result = co_await _runner->run(
      {.argv = {"xprop", "-root", "32c", " $0+", "_NET_CLIENT_LIST_STACKING"}}, TIMEOUT);
  require_success(result, "xprop");
  const std::string listing = replace_all(answer_of(result), ",", " ");
  std::vector<WindowId> windows;
  for (const std::string_view word : split_words(listing)) {
    if (const auto id = parse_id(word)) windows.push_back(*id);
  }
  std::ranges::reverse(windows);
  co_return windows;
}

Async<std::vector<WindowId>> Xdotool::managed_windows_of(std::int64_t pid) const {
  co_return co_await _managed_among(co_await _ids({"search", "--pid", std::to_string(pid)}));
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

Async<std::optional<std::int64_t>> Xdotool::process_of(WindowId window) const {
  const ProcessResult result = co_await _run({"getwindowpid", std::to_string(window)});
  co_return parse_id(answer_of(result));
}

Async<> Xdotool::activate(WindowId window) const {
  require_success(co_await _run({"windowactivate", std::to_string(window)}), "xdotool");
}

Async<std::vector<WindowId>> Xdotool::_managed_among(std::vector<WindowId> windows) const {
  if (windows.empty()) co_return windows;
  std::vector<WindowId> managed = co_await managed_windows();
  std::erase_if(managed, [&](WindowId window) {
    return std::ranges::find(windows, window) == windows.end();
  });
  co_return managed;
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
