/// Enters key symbols on an X keyboard, including those that its layout lacks.
#pragma once

#include <chrono>
#include <map>

#include "tavrel/platform/desktop/keys.h"
#include "tavrel/platform/desktop/x11/connection.h"

namespace tavrel::desktop::x11 {

/// A symbol that no key gives, with or without Shift, is put on a key code that has none. A window
/// looks a key up only when it gets round to the event, so such a loan lasts as long as it can:
/// until the code is needed for another symbol, or the keyboard is destroyed. Either may block
/// for a moment. The caller syncs the connection.
class Keyboard {
 public:
  explicit Keyboard(Connection& connection) : _connection(connection) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  ~Keyboard();

  void key_down(KeySymbol symbol);
  void key_up(KeySymbol symbol);

  /// Presses and releases the key, with Caps Lock off for that moment.
  void type(KeySymbol symbol);

 private:
  class Layout;

  struct Stroke {
    unsigned code = 0;
    unsigned shift_code = 0;  ///< Zero when the key needs no Shift.
  };

  Stroke _stroke_for(const Layout& layout, KeySymbol symbol);
  unsigned _borrow_code(const Layout& layout);
  void _bind(unsigned code, KeySymbol symbol);
  void _send_down(Stroke stroke);
  void _send_up(Stroke stroke);

  Connection& _connection;
  /// Each borrowed key code, and when windows can be trusted to have read its last use.
  std::map<unsigned, std::chrono::steady_clock::time_point> _loans;
};

}  // namespace tavrel::desktop::x11
