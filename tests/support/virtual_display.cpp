/*
 * Sets up a private X server and session bus, and a window manager if wanted, and opens test
 * windows on them. Each service is started through a shell that sends its errors to a log, and
 * counts as ready once it has printed a line. The addresses reach later services and the code
 * under test through environment variables, so the order of starting matters.
 */
#include "support/virtual_display.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "support/expect.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

// Last: its macros, such as `None`, would break the headers above.
#include <X11/Xlib.h>

namespace tavrel::test {
namespace {

constexpr Seconds PATIENCE = 60s;

/// Nobody reads a service's standard error, so it goes to `log` instead of filling a pipe.
Command service(const fs::path& log, const std::vector<std::string>& argv) {
  // The log is the script's `$0` and the service its `$@`. `exec` makes the child the service
  // itself, so a signal to the child reaches it and not a shell.
  Command command{.argv = {"sh", "-c", R"(exec "$@" 2>>"$0")", log}, .orphan_signal = SIGTERM};
  command.argv.insert(command.argv.end(), argv.begin(), argv.end());
  return command;
}

/// The line that a service prints when it is ready.
std::string ready_line(ChildProcess& child, const fs::path& log) {
  const auto line = run(with_timeout(child.output().read_line(), PATIENCE));
  if (!line) throw std::runtime_error("A desktop service did not start: " + read_bytes(log));
  return *line;
}

void set_variable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height, Manager manager)
    : _directory(make_temp_dir("display")) {
  const fs::path log = _directory / "log";
  // Services are kept in the order of their start. The X server must stay the first, since
  // `stop_server` takes the front one.
  const auto start = [&](const std::vector<std::string>& argv) {
    return ready_line(_services.emplace_back(service(log, argv)), log);
  };
  set_variable("XDG_RUNTIME_DIR", _directory);
  set_variable("GSETTINGS_BACKEND", "memory");
  // With `-displayfd 1` the server picks a free display and prints its number once it accepts
  // clients: "7" becomes ":7". The variable is set before the bus and the window manager start, so
  // they inherit it.
  set_variable("DISPLAY", ":" + start({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                                       "-screen", "0", fmt::format("{}x{}x24", width, height)}));
  set_variable("DBUS_SESSION_BUS_ADDRESS",
               start({"dbus-daemon", "--session", "--nofork", "--print-address",
                      "--address=unix:dir=" + _directory.string()}));
  // The window manager prints no address, so its startup command supplies the line that `start`
  // waits for.
  if (manager == Manager::OPENBOX) start({"openbox", "--sm-disable", "--startup", "echo ready"});
}

VirtualDisplay::~VirtualDisplay() {
  stop_server();
  _services.clear();
  std::error_code ignored;
  fs::remove_all(_directory, ignored);
}

void VirtualDisplay::stop_server() {
  unsetenv("DISPLAY");
  ChildProcess& server = _services.front();
  server.send_signal(SIGTERM);  // Unlike a kill, this lets it remove its socket.
  run(server.wait());
}

void VirtualDisplay::focus_nothing() const {
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("The virtual display does not answer");
  XSetInputFocus(display, None, RevertToNone, CurrentTime);
  XCloseDisplay(display);  // After carrying out what was asked.
}

// The order counts: the child is given the path of the event log, and the boxes are the JSON in
// the first line that the child prints.
TestWindow::TestWindow(const std::string& title, const std::string& kind)
    : _log(make_temp_dir("window") / "events"),
      _child(service(_log.parent_path() / "log", {"python3", TEST_WINDOW, title, kind, _log})),
      _boxes(parse_json(ready_line(_child, _log.parent_path() / "log"))) {}

// Reads the whole log anew. Each complete line is a JSON string; a log of two complete lines and
// half a third gives two events.
std::vector<std::string> TestWindow::events() const {
  const std::string log = read_bytes(_log);
  auto lines = split(log, "\n");
  lines.pop_back();  // Empty, or still being written.
  std::vector<std::string> events;
  events.reserve(lines.size());
  for (const std::string_view line : lines) events.push_back(parse_json(line));
  return events;
}

// Looks at the events since the window opened, so one that came before this call counts as well.
bool TestWindow::receives(const std::string& event) const {
  return eventually([&] { return std::ranges::count(events(), event) > 0; });
}

}  // namespace tavrel::test
