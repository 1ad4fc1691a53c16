#include "tavrel/platform/desktop/x11/connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "tavrel/platform/desktop/desktop.h"

// Last: it defines macros such as `min`. It gives the server's split of a resource's number into
// its client's part and the rest, which Xlib keeps to itself.
#include <X11/Xlibint.h>

namespace tavrel::desktop::x11 {
namespace {

/// Xlib has one error handler for the whole process, which it calls on the requesting thread. What
/// the server refused last on this thread waits here until a sync reports it or a settle forgets
/// it.
thread_local int refusal = Success;

int note_refusal(Display* /*display*/, XErrorEvent* error) {
  refusal = error->error_code;
  return 0;
}

void note_loss(Display* /*display*/, void* lost) { *static_cast<bool*>(lost) = true; }

Display* open_display(const std::string& name) {
  if (name.empty()) throw DisplayError("No usable display: DISPLAY is not set");
  XSetErrorHandler(note_refusal);
  XSetIOErrorHandler([](Display* /*display*/) { return 0; });
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr)
    throw DisplayError(fmt::format("No usable display: cannot open {}", name));
  return display;
}

}  // namespace

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name == nullptr ? "" : name;
}

Connection::Connection(std::string name, Events events)
    : _name(std::move(name)), _display(open_display(_name)), _events(events) {
  XSetIOErrorExitHandler(_display, note_loss, &_lost);
  int unused = 0;
  if (XTestQueryExtension(_display, &unused, &unused, &unused, &unused) == False) {
    XCloseDisplay(_display);
    throw DisplayError(fmt::format("No usable display: {} lacks the XTEST extension", _name));
  }
}

Connection::~Connection() {
  XCloseDisplay(_display);
  refusal = Success;
}

bool Connection::is_alive() {
  if (!_lost) XSync(_display, /*discard=*/_events == Events::DROPPED ? True : False);
  return !_lost;
}

bool Connection::same_client(unsigned long resource, unsigned long other) const {
  const XID own_part = _display->resource_mask;
  return (resource & ~own_part) == (other & ~own_part);
}

void Connection::settle() noexcept {
  if (!_lost) XSync(_display, /*discard=*/False);
  refusal = Success;
}

void Connection::sync() {
  if (!is_alive()) throw DisplayError(fmt::format("The display {} was lost", _name));
  if (const int code = std::exchange(refusal, Success); code != Success) {
    std::array<char, 200> reason{};
    XGetErrorText(_display, code, reason.data(), static_cast<int>(reason.size()));
    throw DisplayError(fmt::format("The display {} refused a request: {}", _name, reason.data()));
  }
}

}  // namespace tavrel::desktop::x11
