/*
 * Reads and drives macOS windows by running AppleScript. A snapshot first asks which application
 * to read, then dumps its window and parses the dump into a `Listing`, which fills the ref table.
 * Clicking and typing later find an element again by the name in its entry, so an entry without a
 * name is refused. `probe` must run first, since `snapshot` and `press_key` go by what it found.
 */
#include "tavrel/pc/orvane/macos/backend.h"

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/keys.h"
#include "tavrel/pc/orvane/macos/scripts.h"
#include "tavrel/platform/native/applescript.h"
#include "tavrel/platform/native/programs.h"

namespace tavrel::orvane {
namespace {

using native::ask_applescript;

constexpr std::string_view NO_NAME = "Element has no identifiable name for clicking";

class MacosBackend final : public Backend {
 public:
  explicit MacosBackend(ProcessRunner& runner) : _runner(&runner) {}

  Async<> probe() override {
    _available = _runner->find("osascript").has_value();
    if (_available) {
      LOG.info("macOS AppleScript accessibility available");
    } else {
      LOG.warning("osascript not found — macOS accessibility unavailable");
    }
    // Nothing above is awaited, so this statement is what makes the function a coroutine.
    co_return;
  }

  /// System Events lists a window's contents flat, so there is no depth to limit.
  Async<Json> snapshot(std::string title, int /*max_depth*/, RefTable& refs) override {
    // Returns before `refs` is touched, as do the failures below when no application is found.
    if (!_available) co_return failure("macOS accessibility not available (osascript not found).");
    // Covers both scripts, the search with its 10 seconds and the reading with its 30, so a
    // timeout in either gives the same failure record. Other errors are logged and thrown on, for
    // the caller to turn into a record.
    try {
      const std::string app = co_await _output_of(
          title.empty() ? FRONTMOST_APP_SCRIPT : native::find_window_owner_script(title), 10s);
      if (!app.empty()) co_return co_await _read_front_window(app, refs);
      co_return failure(title.empty() ? "No frontmost application found"
                                      : "No window found matching: " + title);
    } catch (const TimeoutError&) {
      co_return failure("AppleScript timed out reading accessibility tree");
    } catch (const std::exception& error) {
      LOG.error("macOS snapshot failed: {}", error.what());
      throw;
    }
  }

  // The script answers with one word: "clicked" is success and "not_found" means that no element
  // has the name. Anything else is taken for an error message and passed on as it is.
  Async<Json> click(DesktopRefEntry entry, Clicks clicks) override {
    if (entry.name.empty()) co_return refused(entry, NO_NAME);
    const std::string answer = co_await _output_of(click_script(entry, clicks), 15s);
    if (answer == "clicked") co_return clicked(entry, clicks);
    if (answer != "not_found") co_return refused(entry, answer);
    co_return refused(entry, "Element '" + entry.name + "' not found in current window");
  }

  // Reads the answer as `click` does, with "typed" as the word for success.
  Async<Json> type(DesktopRefEntry entry, Typing typing) override {
    if (entry.name.empty()) co_return refused(entry, NO_NAME);
    const std::string answer = co_await _output_of(type_script(entry, typing), 15s);
    if (answer == "not_found") co_return refused(entry, "Element '" + entry.name + "' not found");
    if (answer != "typed") co_return refused(entry, answer);
    co_return success({{"action", "type"},
                       {"ref", entry.ref},
                       {"text", typing.text},
                       {"pressed_enter", typing.press_enter}});
  }

  Async<Json> select(DesktopRefEntry entry, std::string /*value*/) override {
    co_return refused(entry, "Select not yet supported on macos");
  }

  Async<Json> focused_window() override {
    const std::string app = co_await ask_applescript(*_runner, FRONTMOST_APP_SCRIPT, 5s);
    const std::string title = co_await ask_applescript(*_runner, window_name_script(app), 5s);
    // An application may have no window, or one without a name; its own name then stands in for
    // the title.
    co_return success({{"app", app}, {"title", title.empty() ? app : title}});
  }

  // Expects one "app|title" per line and skips lines without a bar. The cut is at the first bar,
  // so a title may hold more: "Notes|a|b" gives the app "Notes" and the title "a|b".
  Async<Json> list_windows() override {
    const std::string answer = co_await ask_applescript(*_runner, list_windows_script(), 10s);
    Json windows = Json::array();
    for (const std::string_view line : split(answer, "\n")) {
      const std::size_t bar = line.find('|');
      if (bar == std::string_view::npos) continue;
      windows.push_back(
          {{"app", trim(line.substr(0, bar))}, {"title", trim(line.substr(bar + 1))}});
    }
    co_return listed(windows);
  }

  Async<Json> focus_window(std::string title) override {
    const std::string app =
        co_await ask_applescript(*_runner, native::raise_window_owner_script(title), 10s);
    if (app.empty()) co_return no_window_matching(title);
    // `window` repeats the title that was asked for, which need not be the window's whole name.
    co_return success({{"window", title}, {"app", app}});
  }

  // Without `osascript` this returns false and does not even parse the key. With it, a key that
  // cannot be spelled throws from `macos_key_script` before any script runs.
  Async<bool> press_key(std::string key) override {
    if (_available) co_await ask_applescript(*_runner, macos_key_script(key), 5s);
    co_return _available;
  }

 private:
  /// For a script that says in its output whether it worked.
  Async<std::string> _output_of(std::string script, Seconds timeout) {
    co_return native::answer_of(
        co_await native::run_applescript(*_runner, std::move(script), timeout));
  }

  // An empty dump counts as a failure, with the script's error output as the reason and a hint
  // about permissions, which are a common cause.
  Async<Json> _read_front_window(const std::string& app, RefTable& refs) {
    const ProcessResult read = co_await native::run_applescript(*_runner, dump_script(app), 30s);
    const std::string dump = native::readable(read.output);
    if (dump.empty()) {
      co_return failure(
          "Could not read accessibility tree: " + native::readable(read.errors),
          {{"hint",
            "Ensure the app has accessibility permissions. Go to System Settings > Privacy & "
            "Security > Accessibility and add Terminal / your terminal app."}});
    }
    // Built only once there is a dump, because its constructor empties `refs`; after a failed
    // reading the earlier refs still stand.
    Listing listing(refs);
    parse_dump(dump, app, listing);
    // The record's `window` is the application's name, even when the snapshot was asked for by
    // window title.
    co_return listing.result(app, "macos");
  }

  ProcessRunner* _runner;
  // False until `probe` has found `osascript`.
  bool _available = false;
};

}  // namespace

std::unique_ptr<Backend> make_macos_backend(ProcessRunner& runner) {
  return std::make_unique<MacosBackend>(runner);
}

}  // namespace tavrel::orvane
