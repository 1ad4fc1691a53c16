/// Finding, naming and activating X11 windows with the `xdotool` and `xprop` programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/platform/process/runner.h"

namespace tavrel::native {

/// A pattern for the searches that matches `text` itself.
std::string literal_pattern(std::string_view text);

using WindowId = std::int64_t;

/// Finding nothing is an answer. Every operation throws when the program cannot be started, runs
/// out of time or cannot reach the display.
class Xdotool {
 public:
  static constexpr Seconds TIMEOUT = 5s;

  /// `runner` must outlive this object, and this object its operations.
  explicit Xdotool(ProcessRunner& runner) : _runner(&runner) {}

  /// The patterns are POSIX extended regular expressions, matched anywhere and in any case.
  [[nodiscard]] Async<std::vector<WindowId>> windows_named(std::string pattern) const;
  [[nodiscard]] Async<std::vector<WindowId>> windows_of_class(std::string pattern) const;

  /// Those of `windows_named` that the window manager shows, topmost first. Applications also keep
  /// hidden helper windows, which bear the same names and come first in a plain search.
  [[nodiscard]] Async<std::vector<WindowId>> shown_windows_named(std::string pattern) const;

  /// The windows that a user can switch to, minimised ones included, topmost first.
  [[nodiscard]] Async<std::vector<WindowId>> managed_windows() const;
  /// Those of them that the process `pid` says it owns.
  [[nodiscard]] Async<std::vector<WindowId>> managed_windows_of(std::int64_t pid) const;

  /// Mapped windows, unnamed ones and those of the window manager included.
  [[nodiscard]] Async<std::vector<WindowId>> visible_windows() const;
  [[nodiscard]] Async<std::optional<WindowId>> active_window() const;

  /// Empty for a window without a name, and for one that is gone.
  [[nodiscard]] Async<std::string> name_of(WindowId window, Seconds timeout = TIMEOUT) const;
  [[nodiscard]] Async<std::string> name_of_active_window() const;

  /// The process that says it owns `window`, if it says so.
  [[nodiscard]] Async<std::optional<std::int64_t>> process_of(WindowId window) const;

  /// Asks the window manager to bring `window` to the front, which it may do a moment later or
  /// not at all: the program's status is no answer. Throws when the request cannot be made.
  [[nodiscard]] Async<> activate(WindowId window) const;

 private:
  [[nodiscard]] Async<ProcessResult> _run(std::vector<std::string> arguments,
                                          Seconds timeout = TIMEOUT) const;
  [[nodiscard]] Async<std::vector<WindowId>> _ids(std::vector<std::string> arguments) const;
  /// Those of `windows` that the window manager shows, topmost first.
  [[nodiscard]] Async<std::vector<WindowId>> _managed_among(std::vector<WindowId> windows) const;

  ProcessRunner* _runner;
};

}  // namespace tavrel::native
