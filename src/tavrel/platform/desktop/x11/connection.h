/// A connection to an X server whose errors are exceptions; left alone, Xlib ends the process.
#pragma once

#include <string>

struct _XDisplay;

namespace tavrel::desktop::x11 {

/// The display that `DISPLAY` names; empty when it is not set.
std::string display_name();

class Connection {
 public:
  /// Whether the connection's events are read, or dropped at each sync.
  enum class Events : bool { DROPPED, READ };

  /// Throws `DisplayError` when there is no such display, or it takes no synthetic input.
  explicit Connection(std::string name, Events events = Events::DROPPED);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] const std::string& name() const { return _name; }
  [[nodiscard]] _XDisplay* display() const { return _display; }

  /// Asks the server whether it is still there.
  bool is_alive();

  /// Whether the server has been found gone, without asking it.
  [[nodiscard]] bool lost() const { return _lost; }

  /// Whether two resources, such as windows, were made by one client of the server.
  [[nodiscard]] bool same_client(unsigned long resource, unsigned long other) const;

  /// Waits until the server has carried out all requests. Throws `DisplayError` if it refused one
  /// since the last sync or settle, or has gone.
  void sync();

  /// Waits until the server has carried out all requests, keeping the events that it sent, and
  /// forgets what it refused meanwhile: for requests whose failure concerns no call, such as
  /// answers to clients that may have gone, so that it cannot fail a later `sync`.
  void settle() noexcept;

 private:
  std::string _name;
  _XDisplay* _display;
  Events _events;
  bool _lost = false;
};

}  // namespace tavrel::desktop::x11
