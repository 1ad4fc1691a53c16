/// A description of elements in a page, which the driver resolves anew for each action.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/paths.h"
#include "tavrel/platform/browser/remote.h"

namespace tavrel::browser {

/// Each action waits, for at most its time-out, until the element is there and able to take it.
/// It throws `BrowserError` when that never happens, or when several elements match.
class Locator {
 public:
  Locator(Remote frame, std::string selector);

  /// Stands for that one element and no other. The last copy releases the handle.
  explicit Locator(Remote element);

  /// Only the first match.
  [[nodiscard]] Locator first() const;
  /// Only the matches that are shown.
  [[nodiscard]] Locator visible() const;

  Async<> click(Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> right_click(Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> dblclick(Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> hover(Seconds timeout = DEFAULT_TIMEOUT) const;
  /// Replaces the field's value.
  Async<> fill(const std::string& text, Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> press(const std::string& key, Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> check(Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> uncheck(Seconds timeout = DEFAULT_TIMEOUT) const;
  /// Chooses the option that has `value` as its value or as its label.
  Async<> select_option(const std::string& value, Seconds timeout = DEFAULT_TIMEOUT) const;
  Async<> set_input_files(const fs::path& file, Seconds timeout = DEFAULT_TIMEOUT) const;
  /// Waits until the element is shown.
  Async<> wait_for(Seconds timeout = DEFAULT_TIMEOUT) const;

  /// Throws for an element that is no field at all.
  [[nodiscard]] Async<bool> is_editable(Seconds timeout = DEFAULT_TIMEOUT) const;
  /// One look, without waiting: whether the element is there and shown.
  [[nodiscard]] Async<bool> is_visible() const;

 private:
  [[nodiscard]] Locator _narrowed(std::string_view filter) const;
  [[nodiscard]] Json _aimed(Json params) const;
  [[nodiscard]] Async<bool> _ask(std::string method, Seconds timeout) const;
  Async<> _act(std::string method, Seconds timeout, Json params = Json::object()) const;

  std::shared_ptr<const Remote> _target;  ///< A frame, or without a selector the element itself.
  std::optional<std::string> _selector;
};

}  // namespace tavrel::browser
