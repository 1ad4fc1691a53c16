#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/x11/keyboard.h"

namespace tavrel::desktop {
namespace x11 {
namespace {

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

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  return static_cast<std::uint8_t>((pixel & mask) * 255 / mask);
}

Image to_image(XImage& source) {
  if (source.red_mask == 0) throw DisplayError("The display does not use true colour");
  const bool is_bgrx = source.bits_per_pixel == 32 && source.byte_order == LSBFirst &&
                       source.red_mask == 0xFF0000 && source.blue_mask == 0xFF;
  Image image({source.width, source.height});
  for (int y = 0; y < source.height; ++y) {
    const char* in = source.data + (std::ptrdiff_t{y} * source.bytes_per_line);
    auto out = image.row(y).begin();
    if (is_bgrx) {  // Nearly every display, and many times faster.
      for (const auto end = image.row(y).end(); out != end; in += 4) {
        out = std::reverse_copy(in, in + 3, out);
      }
      continue;
    }
    for (int x = 0; x < source.width; ++x) {
      const unsigned long pixel = XGetPixel(&source, x, y);
      for (const unsigned long mask : {source.red_mask, source.green_mask, source.blue_mask}) {
        *out++ = channel(pixel, mask);
      }
    }
  }
  return image;
}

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
    const Size size = session.screen_size();
    const std::unique_ptr<XImage, void (*)(XImage*)> picture(
        XGetImage(session.display(), session.root(), 0, 0, static_cast<unsigned>(size.width),
                  static_cast<unsigned>(size.height), XAllPlanes(), ZPixmap),
        [](XImage* image) { XDestroyImage(image); });
    session.connection.sync();
    if (!picture) throw DisplayError("The screen cannot be captured");
    return to_image(*picture);
  }

  Point pointer_position() override {
    Session& session = _connect();
    Window window = 0;
    Point position;
    Point inside;
    unsigned buttons = 0;
    XQueryPointer(session.display(), session.root(), &window, &window, &position.x, &position.y,
                  &inside.x, &inside.y, &buttons);
    session.connection.sync();
    return position;
  }

  void move_pointer(Point to) override {
    Session& session = _connect();
    const Point point = session.screen_size().clamp(to);  // X would wrap it to 16 bits.
    XTestFakeMotionEvent(session.display(), XDefaultScreen(session.display()), point.x, point.y,
                         CurrentTime);
    session.connection.sync();
  }

  void button_down(Button button) override { _send_button(number_of(button), {True}); }
  void button_up(Button button) override { _send_button(number_of(button), {False}); }
  void turn_wheel(Wheel direction) override { _send_button(number_of(direction), {True, False}); }

  void key_down(std::string_view key) override { _send_key(&Keyboard::key_down, key_symbol(key)); }
  void key_up(std::string_view key) override { _send_key(&Keyboard::key_up, key_symbol(key)); }
  void type_character(char32_t character) override {
    _send_key(&Keyboard::type, character_symbol(character));
  }

 private:
  Session& _connect() {
    const char* variable = std::getenv("DISPLAY");
    const std::string name = variable == nullptr ? "" : variable;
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
