/// The blocking half of the Windows backend: what is done with a UI Automation client.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "tavrel/base/regex.h"
#include "tavrel/pc/orvane/backend.h"
#include "tavrel/platform/native/ui_automation.h"

namespace tavrel::orvane {

/// Use it on a worker thread. The client's errors pass through, except where there is another way
/// to try.
class UiaSession {
 public:
  UiaSession(std::shared_ptr<native::UiaClient> client, native::UiaFlavour flavour)
      : _client(std::move(client)), _flavour(flavour) {}

  /// Only this flavour lists and focuses windows and presses keys.
  [[nodiscard]] bool is_pywinauto() const { return _flavour == native::UiaFlavour::PYWINAUTO; }

  /// `refs` gets a value as soon as the window is found.
  Json snapshot(const std::string& title, int max_depth, std::optional<RefTable>& refs) const;

  [[nodiscard]] Json focused_window() const;
  [[nodiscard]] Json list_windows() const;
  [[nodiscard]] Json focus_window(const std::string& title) const;
  void send_keys(const std::string& keys) const { _client->send_keys(keys, {}); }

  /// Each prefers the element's control pattern, and falls back on the mouse and the keyboard.
  static void click(native::UiaElement& element, Clicks clicks);
  static void toggle(native::UiaElement& element);
  void select(native::UiaElement& element, const std::string& value) const;

  /// Sets `text_is_in` once the text has gone in, so that whoever goes on after a failure does
  /// not type it again.
  void type(native::UiaElement& element, const Typing& typing, bool& text_is_in) const;

 private:
  void _send(native::UiaElement& element, const std::string& keys, native::RaiseWindow raise,
             Seconds interval = {}) const;

  std::shared_ptr<native::UiaClient> _client;
  native::UiaFlavour _flavour;
};

/// Matches the titles that hold `pattern`, a regular expression. Throws when it is malformed.
Regex title_pattern(const std::string& pattern);

/// Runs `step`, and drops an ordinary error. Returns whether it got to its end and did not say
/// false.
template <std::invocable Step>
bool attempt(Step step) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
      step();
      return true;
    } else {
      return step();
    }
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tavrel::orvane
