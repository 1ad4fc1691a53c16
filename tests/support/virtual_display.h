/// A real X display for one test, and real GTK windows on it that report what reaches them.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::test {

/// Xvfb, the window manager openbox unless told otherwise, and a session bus that offers the
/// accessibility bus. While it lives, the environment leads this process and its children to them.
/// Needs a `ScratchHome`, and throws when something does not start. Not for use inside a coroutine.
class VirtualDisplay {
 public:
  /// Without a window manager the keys go to the window under the pointer, until a client sets
  /// the focus.
  enum class Manager : bool { NONE, OPENBOX };

  explicit VirtualDisplay(int width = 1280, int height = 800, Manager manager = Manager::OPENBOX);
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  /// Ends the X server, as a logout would, and unsets `DISPLAY`: another test may get its number.
  void stop_server();

  /// Sets the input focus to None, where the server drops the keys. A window manager may take it
  /// back.
  void focus_nothing() const;

 private:
  fs::path _directory;
  std::list<ChildProcess> _services;  ///< The X server first.
};

/// A window that is drawn and has the focus once it is constructed. test_window.py describes its
/// kinds and their events.
class TestWindow {
 public:
  explicit TestWindow(const std::string& title, const std::string& kind = "form");

  /// The events so far, such as "clicked Cancel" or "key_down ctrl+s".
  [[nodiscard]] std::vector<std::string> events() const;

  /// Drives the loop until `event` has happened; false if it does not within a generous time.
  [[nodiscard]] bool receives(const std::string& event) const;

  /// Where the widget of that name lay on the screen at the start: `[x, y, width, height]`.
  [[nodiscard]] const Json& box_of(const std::string& widget) const { return _boxes.at(widget); }

  /// The words of a `page` that lie wholly on the screen, each `[text, x, y, width, height]`.
  [[nodiscard]] const Json& words() const { return _boxes.at("words"); }

  [[nodiscard]] pid_t pid() const { return _child.pid(); }

 private:
  fs::path _log;
  ChildProcess _child;
  Json _boxes;
};

}  // namespace tavrel::test
