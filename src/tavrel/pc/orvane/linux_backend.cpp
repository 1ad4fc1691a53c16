#include "tavrel/pc/orvane/linux_backend.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/atspi.h"
#include "tavrel/platform/native/programs.h"
#include "tavrel/platform/native/xdotool.h"

namespace tavrel::orvane {
namespace {

using native::WindowId;

constexpr std::string_view INSTALL_ATSPI =
    "sudo apt install python3-gi gir1.2-atspi-2.0 at-spi2-core";
constexpr std::size_t MAX_LISTED_WINDOWS = 50;

/// How long a window manager has to bring a window to the front, looked at this often.
constexpr int FRONT_LOOKS = 20;
constexpr Seconds FRONT_PAUSE = 100ms;

/// The answer for a window that X shows but whose application offers no accessibility tree.
Json not_in_the_tree(std::string_view window) {
  return failure(fmt::format(
      "{} is not in the accessibility tree: its application offers none. Use a screenshot and "
      "coordinate clicks for it, or name another window.",
      window));
}

class LinuxBackend final : public Backend {
 public:
  LinuxBackend(ProcessRunner& runner, const SyntheticInput& input, Clock& clock)
      : _runner(&runner), _input(&input), _clock(&clock), _xdotool(runner) {}

  Async<> probe() override {
    _xdotool_available = _runner->find("xdotool").has_value();
    if (_xdotool_available) LOG.info("xdotool available for Linux Orvane");
    AtspiPython python = co_await find_atspi_python(*_runner);
    _python = std::move(python.program);
    _python_lacking = std::move(python.lacking);
    _atspi_available = _python.has_value();
    if (_atspi_available)
      LOG.info("AT-SPI2 accessibility available for Linux, through {}", _python->string());
    if (!_xdotool_available && !_atspi_available) {
      LOG.warning("No Linux Orvane tools found. Install: sudo apt install xdotool (or: {}). {}",
                  INSTALL_ATSPI, _tried());
    } else if (!_atspi_available) {
      LOG.info("AT-SPI2 is not available. {}", _tried());
    }
  }

  Async<Json> snapshot(std::string title, int max_depth, RefTable& refs) override {
    if (_atspi_available) co_return co_await _snapshot_atspi(title, max_depth, refs);
    if (_xdotool_available) co_return co_await _snapshot_xdotool(title, refs);
    co_return failure(fmt::format(
        "No Linux desktop accessibility tools available. Install xdotool: sudo apt install "
        "xdotool\nFor full accessibility tree: {}\n{}",
        INSTALL_ATSPI, _tried()));
  }

  Async<Json> click(DesktopRefEntry entry, Clicks /*clicks*/) override {
    if (!_input->available()) {
      co_return refused(entry, no_input_for("clicking"));
    }
    Json record = refused(entry,
                          "Direct element clicking via AT-SPI2 is not yet supported. Use "
                          "screenshot + coordinate-based click instead: desktop click x=100 y=200");
    record["hint"] = "Take a screenshot first, then click at the element's coordinates.";
    co_return record;
  }

  Async<Json> type(DesktopRefEntry entry, Typing /*typing*/) override {
    co_return refused(entry, "Type not supported on this backend yet");
  }

  Async<Json> select(DesktopRefEntry entry, std::string /*value*/) override {
    co_return refused(entry, "Select not yet supported on linux_atspi");
  }

  Async<Json> focused_window() override {
    if (!_xdotool_available) co_return failure("xdotool not available");
    const std::string title = co_await _xdotool.name_of_active_window();
    co_return success({{"title", title}});
  }

  Async<Json> list_windows() override {
    if (!_xdotool_available) co_return failure("No window listing tool available");
    // Most mapped windows are unnamed frames and helpers, which do not count towards the cap.
    Json windows = Json::array();
    for (const WindowId id : co_await _xdotool.visible_windows()) {
      if (windows.size() == MAX_LISTED_WINDOWS) break;
      const std::string title = co_await _xdotool.name_of(id, 3s);
      if (!title.empty()) windows.push_back({{"id", std::to_string(id)}, {"title", title}});
    }
    co_return listed(windows);
  }

  Async<Json> focus_window(std::string title) override {
    if (!_xdotool_available) co_return failure("xdotool not available");
    const std::optional<WindowId> id = co_await _first_shown_named(title);
    if (!id) co_return no_window_matching(title);
    co_await _xdotool.activate(*id);
    if (!co_await _comes_to_front(*id)) co_return failure("Could not bring to the front: " + title);
    co_return success({{"window", title}, {"window_id", std::to_string(*id)}});
  }

  Async<bool> press_key(std::string /*key*/) override { co_return false; }

 private:
  /// The interpreters that could not read the tree, and why, on one line.
  [[nodiscard]] std::string _tried() const {
    return escape_text("Tried: " + join(_python_lacking, "; "));
  }

  /// The topmost window of that name that a user can see or switch to.
  Async<std::optional<WindowId>> _first_shown_named(std::string title) {
    const std::vector<WindowId> ids = co_await _xdotool.shown_windows_named(std::move(title));
    if (ids.empty()) co_return std::nullopt;
    co_return ids.front();
  }

  /// A refused activation looks like one that worked, but leaves another window in front.
  Async<bool> _comes_to_front(WindowId window) {
    for (int look = 0; look < FRONT_LOOKS; ++look) {
      if (co_await _xdotool.active_window() == window) co_return true;
      co_await _clock->sleep(FRONT_PAUSE);
    }
    co_return false;
  }

  /// What the reader goes by to find the window of X window `window`: its process, its name, and
  /// the names of the process's other windows.
  Async<std::optional<Json>> _x_window(WindowId window) {
    const auto pid = co_await _xdotool.process_of(window);
    if (!pid) co_return std::nullopt;
    Json others = Json::array();
    for (const WindowId other : co_await _xdotool.managed_windows_of(*pid)) {
      if (other != window) others.push_back(co_await _xdotool.name_of(other));
    }
    co_return Json{{"pid", *pid}, {"title", co_await _xdotool.name_of(window)}, {"others", others}};
  }

  /// The reader's report, or the failure of a reader that printed nothing.
  Async<Json> _read_atspi(const AtspiRequest& request) {
    const ProcessResult read = co_await _runner->run(atspi_read_command(*_python, request), 15s);
    const std::string report = native::readable(read.output);
    if (report.empty()) co_return failure("AT-SPI2 failed: " + native::readable(read.errors));
    co_return parse_json(report);
  }

  /// The report on the window asked for. Without `xdotool` nothing tells which window is in front
  /// when none of the tree says it is active, and the first named one is read.
  Async<Json> _report_on(const std::string& title, int max_depth) {
    AtspiRequest request{.title = title, .max_depth = max_depth, .any_named = !_xdotool_available};
    Json report = co_await _read_atspi(request);
    if (member(report, "error") != "No window found" || !_xdotool_available) co_return report;
    try {
      co_return co_await (title.empty() ? _report_on_front(std::move(request))
                                        : _report_on_titled(std::move(request), report));
    } catch (const TimeoutError&) {
      throw;
    } catch (const std::exception& error) {
      LOG.debug("No X window to go by for '{}': {}", title, error.what());
    }
    co_return report;
  }

  /// By the shown X windows whose names contain the title, where the accessible name of a window
  /// differs from that of its X window or is empty.
  Async<Json> _report_on_titled(AtspiRequest request, Json not_found) {
    for (const WindowId id :
         co_await _xdotool.shown_windows_named(native::literal_pattern(request.title))) {
      if (auto window = co_await _x_window(id)) request.windows.push_back(std::move(*window));
    }
    if (request.windows.empty()) co_return not_found;
    Json report = co_await _read_atspi(request);
    if (member(report, "error") != "No window found") co_return report;
    co_return not_in_the_tree(fmt::format(
        "The window '{}'", escape_text(value_text(request.windows.front().at("title")))));
  }

  /// By the X window in front, which no window of the tree says is active. A window in front that
  /// is not in the tree is said to be so, rather than another one read in its place.
  Async<Json> _report_on_front(AtspiRequest request) {
    const std::optional<WindowId> front = co_await _xdotool.active_window();
    if (!front) {
      request.any_named = true;  // Nothing is in front, so any window is as good as another.
      co_return co_await _read_atspi(request);
    }
    if (auto window = co_await _x_window(*front)) {
      request.windows.push_back(std::move(*window));
      Json report = co_await _read_atspi(request);
      if (member(report, "error") != "No window found") co_return report;
    }
    co_return not_in_the_tree(
        fmt::format("The window in front, '{}',", escape_text(co_await _xdotool.name_of(*front))));
  }

  Async<Json> _snapshot_atspi(const std::string& title, int max_depth, RefTable& refs) {
    try {
      co_return render_atspi_report(co_await _report_on(title, max_depth), refs);
    } catch (const TimeoutError&) {
      co_return failure("AT-SPI2 snapshot timed out");
    } catch (const std::exception& error) {
      LOG.error("Linux AT-SPI2 snapshot failed: {}", error.what());
      throw;
    }
  }

  Async<Json> _snapshot_xdotool(const std::string& title, RefTable& refs) {
    const std::optional<WindowId> id =
        co_await (title.empty() ? _xdotool.active_window() : _first_shown_named(title));
    if (!id) co_return failure("No window found");
    const std::string name = co_await _xdotool.name_of(*id);
    refs.clear();
    const std::string text = fmt::format(
        "Window: {} (id: {})\n\nNote: Full accessibility tree requires AT-SPI2.\n{}\nInstall: {}\n"
        "For now, use coordinate-based interaction via desktop_click(x, y).",
        escape_text(name), *id, _tried(), INSTALL_ATSPI);
    co_return success(
        {{"window", name},
         {"window_id", std::to_string(*id)},
         {"snapshot", text},
         {"element_count", 0},
         {"platform", "linux_xdotool"},
         {"hint",
          "Install AT-SPI2 for full element tree, or use screenshot + coordinate clicks."}});
  }

  ProcessRunner* _runner;
  const SyntheticInput* _input;
  Clock* _clock;
  native::Xdotool _xdotool;
  bool _xdotool_available = false;
  bool _atspi_available = false;
  /// The interpreter that reads the tree, once the probe has found one.
  std::optional<fs::path> _python;
  std::vector<std::string> _python_lacking;
};

}  // namespace

std::unique_ptr<Backend> make_linux_backend(ProcessRunner& runner, const SyntheticInput& input,
                                            Clock& clock) {
  return std::make_unique<LinuxBackend>(runner, input, clock);
}

}  // namespace tavrel::orvane
