/// A connection to an X server whose errors are exceptions; left alone, Xlib ends the process.
#pragma once

#include <string>

struct _XDisplay;

namespace tavrel::desktop::x11 {

class Connection {
 public:
  /// Throws `DisplayError` when there is no such display, or it takes no synthetic input.
  explicit Connection(std::string name);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] const std::string& name() const { return _name; }
  [[nodiscard]] _XDisplay* display() const { return _display; }

  /// Asks the server whether it is still there.
  bool is_alive();

  /// Waits until the server has carried out all requests. Throws `DisplayError` if it refused one
  /// since the last call, or has gone.
  void sync();

 private:
  std::string _name;
  _XDisplay* _display;
  bool _lost = false;
};

}  // namespace tavrel::desktop::x11
