#include "tavrel/platform/desktop/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>

#include "tavrel/platform/desktop/desktop.h"

namespace tavrel::desktop::x11 {
namespace {

/// How long a window is given to read a key before its code changes meaning.
constexpr std::chrono::milliseconds READING_TIME{300};

constexpr unsigned SHIFT = ShiftMask;
constexpr unsigned CAPS_LOCK = LockMask;

}  // namespace

/// What the keys give at this moment; the user can switch layouts at any time.
class Keyboard::Layout {
 public:
  explicit Layout(Display* display)
      : _map(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd),
             [](XkbDescPtr map) { XkbFreeKeyboard(map, 0, True); }) {
    if (!_map || XkbGetState(display, XkbUseCoreKbd, &_state) != Success) {
      throw DisplayError("The keyboard's layout cannot be read");
    }
  }

  [[nodiscard]] bool caps_lock() const { return (_state.locked_mods & CAPS_LOCK) != 0; }

  /// The key that gives `symbol` under `modifiers`, or zero.
  [[nodiscard]] unsigned code_for(KeySymbol symbol, unsigned modifiers = 0) const {
    const unsigned state =
        XkbBuildCoreState((_state.locked_mods & ~CAPS_LOCK) | modifiers, _state.group);
    for (unsigned code = _map->min_key_code; code <= _map->max_key_code; ++code) {
      unsigned consumed = 0;
      KeySym given = NoSymbol;
      XkbTranslateKeyCode(_map.get(), static_cast<KeyCode>(code), state, &consumed, &given);
      if (given == symbol) return code;
    }
    return 0;
  }

  /// A key code without symbols, or zero. Toolkits ignore the very first code.
  [[nodiscard]] unsigned unused_code() const {
    for (unsigned code = _map->max_key_code; code > _map->min_key_code; --code) {
      if (XkbKeyNumGroups(_map, code) == 0) return code;
    }
    return 0;
  }

 private:
  std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> _map;
  XkbStateRec _state{};
};

Keyboard::~Keyboard() {
  if (!_connection.is_alive()) return;
  for (const auto& [code, read_by] : _loans) std::this_thread::sleep_until(read_by);
  for (const auto& [code, read_by] : _loans) _bind(code, NoSymbol);
}

void Keyboard::key_down(KeySymbol symbol) {
  _send_down(_stroke_for(Layout(_connection.display()), symbol));
}

void Keyboard::key_up(KeySymbol symbol) {
  _send_up(_stroke_for(Layout(_connection.display()), symbol));
}

void Keyboard::type(KeySymbol symbol) {
  Display* display = _connection.display();
  const Layout layout(display);
  const Stroke stroke = _stroke_for(layout, symbol);
  if (layout.caps_lock()) XkbLockModifiers(display, XkbUseCoreKbd, CAPS_LOCK, 0);
  _send_down(stroke);
  _send_up(stroke);
  if (layout.caps_lock()) XkbLockModifiers(display, XkbUseCoreKbd, CAPS_LOCK, CAPS_LOCK);
}

Keyboard::Stroke Keyboard::_stroke_for(const Layout& layout, KeySymbol symbol) {
  Stroke stroke{.code = layout.code_for(symbol)};
  if (stroke.code == 0) stroke = {layout.code_for(symbol, SHIFT), layout.code_for(XK_Shift_L)};
  if (stroke.code == 0) {
    stroke = {.code = _borrow_code(layout)};
    _bind(stroke.code, symbol);
  }
  if (const auto loan = _loans.find(stroke.code); loan != _loans.end()) {
    loan->second = std::chrono::steady_clock::now() + READING_TIME;
  }
  return stroke;
}

unsigned Keyboard::_borrow_code(const Layout& layout) {
  if (const unsigned code = layout.unused_code()) return _loans.try_emplace(code).first->first;
  if (_loans.empty()) throw DisplayError("The keyboard has no spare key for this character");
  const auto oldest = std::ranges::min_element(_loans, {}, [](auto& loan) { return loan.second; });
  std::this_thread::sleep_until(oldest->second);
  return oldest->first;
}

void Keyboard::_bind(unsigned code, KeySymbol symbol) {
  // Given only one level, the server would make it the small form of a capital letter.
  std::array<KeySym, 2> levels{symbol, symbol};
  XChangeKeyboardMapping(_connection.display(), static_cast<int>(code), 2, levels.data(), 1);
}

void Keyboard::_send_down(Stroke stroke) {
  for (const unsigned code : {stroke.shift_code, stroke.code}) {
    if (code != 0) XTestFakeKeyEvent(_connection.display(), code, True, CurrentTime);
  }
}

void Keyboard::_send_up(Stroke stroke) {
  for (const unsigned code : {stroke.code, stroke.shift_code}) {
    if (code != 0) XTestFakeKeyEvent(_connection.display(), code, False, CurrentTime);
  }
}

}  // namespace tavrel::desktop::x11
