#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>

#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/x11/capture.h"
#include "tavrel/platform/desktop/x11/keyboard.h"

namespace tavrel::desktop {
namespace x11 {
namespace {

constexpr std::chrono::seconds LONGEST_FREEZE{2};

/// X numbers the buttons, and counts the wheel's directions among them, in our enumerations' order.
unsigned number_of(Button button) { return Button1 + static_cast<unsigned>(button); }
unsigned number_of(Wheel direction) { return Button4 + static_cast<unsigned>(direction); }

/// The physical button that does the work of `logical`, which differs on a left-handed mouse.
unsigned physical_button(Display* display, unsigned logical) {
  std::array<unsigned char, 256> map{};
  XGetPointerMapping(display, map.data(), static_cast<int>(map.size()));
  const auto* const found = std::ranges::find(map, logical);
  return found == map.end() ? logical : static_cast<unsigned>(found - map.begin()) + 1;
}

struct PointerState {
  Point position;
  unsigned held = 0;  ///< A mask of buttons and modifiers.
};

struct Session {
  explicit Session(std::string name) : connection(std::move(name)) {}

  [[nodiscard]] Display* display() const { return connection.display(); }
  [[nodiscard]] Window root() const { return XDefaultRootWindow(display()); }

  Size screen_size() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display(), root(), &attributes);
    connection.sync();
    return {attributes.width, attributes.height};
  }

  PointerState pointer() {
    PointerState state;
    Window window = 0;
    Point inside;
    XQueryPointer(display(), root(), &window, &window, &state.position.x, &state.position.y,
                  &inside.x, &inside.y, &state.held);
    connection.sync();
    return state;
  }

  /// A window manager freezes the pointer while it looks at a press. If the button is down again
  /// by the time it lets go, the server drops the release in between, and a click is lost.
  void await_release(Button button) {
    const unsigned mask = unsigned{Button1Mask} << static_cast<unsigned>(button);
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_FREEZE;
    while ((pointer().held & mask) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Connection connection;
  Keyboard keyboard{connection};
};

class X11Desktop final : public Desktop {
 public:
  bool available() override {
    try {
      _connect();
      return true;
    } catch (const DisplayError&) {
      return false;
    }
  }

  Size screen_size() override { return _connect().screen_size(); }

  Image capture() override {
    Session& session = _connect();
    return x11::capture(session.connection, session.screen_size());
  }

  Point pointer_position() override { return _connect().pointer().position; }

  void move_pointer(Point to) override {
    Session& session = _connect();
    const Point point = session.screen_size().clamp(to);  // X would wrap it to 16 bits.
    XTestFakeMotionEvent(session.display(), XDefaultScreen(session.display()), point.x, point.y,
                         CurrentTime);
    session.connection.sync();
  }

  void button_down(Button button) override { _send_button(number_of(button), {True}); }
  void button_up(Button button) override {
    _send_button(number_of(button), {False});
    _session->await_release(button);
  }
  void turn_wheel(Wheel direction) override { _send_button(number_of(direction), {True, False}); }

  void key_down(std::string_view key) override { _send_key(&Keyboard::key_down, key_symbol(key)); }
  void key_up(std::string_view key) override { _send_key(&Keyboard::key_up, key_symbol(key)); }
  void type_character(char32_t character) override {
    _send_key(&Keyboard::type, character_symbol(character));
  }

 private:
  Session& _connect() {
    const std::string name = display_name();
    if (!_session || _session->connection.name() != name || !_session->connection.is_alive()) {
      _session.reset();
      _session = std::make_unique<Session>(name);
    }
    return *_session;
  }

  void _send_button(unsigned number, std::initializer_list<Bool> presses) {
    Session& session = _connect();
    const unsigned button = physical_button(session.display(), number);
    for (const Bool press : presses) {
      XTestFakeButtonEvent(session.display(), button, press, CurrentTime);
    }
    session.connection.sync();
  }

  void _send_key(void (Keyboard::*send)(KeySymbol), KeySymbol symbol) {
    Session& session = _connect();
    (session.keyboard.*send)(symbol);
    session.connection.sync();
  }

  std::unique_ptr<Session> _session;
};

}  // namespace
}  // namespace x11

Desktop& system_desktop() {
  static x11::X11Desktop desktop;
  return desktop;
}

}  // namespace tavrel::desktop
