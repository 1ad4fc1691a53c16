/// What Tavrel needs of Windows UI Automation: the place where a client for it is plugged in.
///
/// Every call may block, is made on a worker thread, and throws when the platform refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/base/time.h"

namespace tavrel::native {

/// The two families of client. They differ in how they name types and spell key strokes.
enum class UiaFlavour : std::uint8_t {
  PYWINAUTO,     ///< "Button"; "^a", "{ENTER}"
  UIAUTOMATION,  ///< "ButtonControl"; "{Ctrl}a", "{Enter}"
};

struct UiaRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

enum class RaiseWindow : std::uint8_t { NO, YES };

class UiaElement;
using UiaHandle = std::shared_ptr<UiaElement>;

/// A live element of some application. It may leave the screen at any time.
class UiaElement {
 public:
  virtual ~UiaElement() = default;

  virtual std::vector<UiaHandle> children() = 0;
  virtual std::string type_name() = 0;
  virtual std::string name() = 0;
  virtual std::string automation_id() = 0;
  virtual bool enabled() = 0;
  virtual UiaRect rectangle() = 0;

  /// Nothing for an element without the value pattern.
  virtual std::optional<std::string> value() = 0;

  /// Each uses one control pattern, and returns false when the element does not offer it.
  virtual bool set_value(const std::string& text) = 0;
  virtual bool invoke() = 0;
  virtual bool toggle() = 0;
  virtual bool expand() = 0;
  virtual bool select() = 0;

  /// These use the real mouse.
  virtual void click() = 0;
  virtual void double_click() = 0;

  /// These three are asked only of a `PYWINAUTO` client. `type_keys` types blanks as blanks.
  virtual void set_focus() = 0;
  virtual void select_item(const std::string& item) = 0;
  virtual void type_keys(const std::string& keys, RaiseWindow raise) = 0;
};

class UiaClient {
 public:
  virtual ~UiaClient() = default;

  /// The top-level windows, in the platform's order.
  virtual std::vector<UiaHandle> visible_windows() = 0;

  /// Zero when no window has the focus.
  virtual std::int32_t foreground_handle() = 0;

  /// These give null when there is no such top-level window.
  virtual UiaHandle window_with_handle(std::int32_t handle) = 0;
  virtual UiaHandle window_named(const std::string& name) = 0;

  /// Key strokes, in the flavour's notation, to whatever has the focus. Blanks are typed.
  virtual void send_keys(const std::string& keys, Seconds interval) = 0;
};

/// Gives the client of a flavour, or null when that one is absent. An empty loader has none.
using UiaLoader = std::function<std::shared_ptr<UiaClient>(UiaFlavour)>;

}  // namespace tavrel::native
