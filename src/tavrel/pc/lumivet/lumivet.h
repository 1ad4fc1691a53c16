/// Drives a Chromium-family browser: shows its pages as numbered text, and acts on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/fields.h"
#include "tavrel/pc/lumivet/outline.h"
#include "tavrel/pc/lumivet/tab_registry.h"
#include "tavrel/platform/browser/driver.h"

namespace tavrel::lumivet {

inline constexpr int DEVTOOLS_PORT = 9222;
/// Every duration here, and every time-out that callers give, is in the browser's own unit: whole
/// milliseconds, within what its timers take.
using Milliseconds = std::chrono::duration<int, std::milli>;

inline constexpr Milliseconds ACTION_TIMEOUT = 5s;
inline constexpr Milliseconds TEXT_TIMEOUT = 10s;
inline constexpr Milliseconds LOAD_TIMEOUT = 30s;

struct Options {
  /// Where on the loopback interface a running browser is looked for before one is launched.
  int devtools_port = DEVTOOLS_PORT;
  fs::path driver_directory = browser::Driver::default_directory();
};

/// The first of `selector`, `text` and `role` that is not empty finds the element.
struct Click {
  std::string selector;
  std::string text;
  std::string role;
  std::string role_name;
  bool double_click = false;  ///< Wins over `right_click`.
  bool right_click = false;
  Milliseconds timeout = ACTION_TIMEOUT;

  static constexpr auto fields() {
    using O = Click;
    return RecordFields{ARGUMENTS,
                        field("selector", &O::selector).null_as_default(),
                        field("text", &O::text).null_as_default(),
                        field("role", &O::role).null_as_default(),
                        field("role_name", &O::role_name).null_as_default(),
                        field("double_click", &O::double_click),
                        field("right_click", &O::right_click),
                        field("timeout", &O::timeout)};
  }
};

/// The first of `selector`, `label` and `placeholder` that is not empty finds the field; without
/// any, it is the one that has the focus.
struct Typing {
  std::string text;
  std::string selector;
  std::string label;
  std::string placeholder;
  bool press_enter = false;
  Milliseconds timeout = ACTION_TIMEOUT;

  /// All but `text`, which is always given.
  static constexpr auto fields() {
    using O = Typing;
    return RecordFields{ARGUMENTS,
                        field("selector", &O::selector).null_as_default(),
                        field("label", &O::label).null_as_default(),
                        field("placeholder", &O::placeholder).null_as_default(),
                        field("press_enter", &O::press_enter),
                        field("timeout", &O::timeout)};
  }
};

/// A `ref` of the latest snapshot wins over `selector`, and that over `text`.
struct Hover {
  std::string selector;
  std::string text;
  int ref = 0;

  static constexpr auto fields() {
    using O = Hover;
    return RecordFields{ARGUMENTS, field("selector", &O::selector).null_as_default(),
                        field("text", &O::text).null_as_default(),
                        field("ref", &O::ref).null_as_default()};
  }
};

struct RefTyping {
  bool press_enter = false;
  bool clear_first = true;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("press_enter", &RefTyping::press_enter),
                        field("clear_first", &RefTyping::clear_first)};
  }
};

/// Every direction but "down" is up; the amount is in pixels.
struct Scroll {
  std::string direction = "down";
  int amount = 500;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("direction", &Scroll::direction),
                        field("amount", &Scroll::amount)};
  }
};

/// Every operation but `close` gives a result record and reports its failures there. Those that
/// need the browser attach to it or launch it first, and do so again once it has been lost. An
/// empty text counts as absent; time-outs are milliseconds. Await one operation at a time. A record
/// holds `success` and, below, its keys on success; a failure gives `success` false and `error`,
/// and `ref` too when a numbered element failed to act. A snapshot at the end is "" if it failed.
class Lumivet {
 public:
  /// Starts nothing.
  explicit Lumivet(Options options = {}, Clock& clock = system_clock());

  /// Describes the active tab, and numbers its interactive elements afresh. Keys: `snapshot`,
  /// `url`, `title`, `element_count`, `tab_id`, `text_preview`, `hint`.
  Async<Json> snapshot();

  /// These act on the element that the latest snapshot numbered, or on its counterpart in a page
  /// that was rendered anew, and never on another. They do not start the browser.
  /// Keys: `action` "click", `ref`.
  Async<Json> click_ref(int ref);
  /// Keys: `action` "type", `ref`, `text`.
  Async<Json> type_ref(int ref, std::string text, RefTyping options = {});
  /// Keys: `action` "select", `ref`, `value`.
  Async<Json> select_ref(int ref, std::string value);
  /// Keys: `action` "check", `ref`, `checked`.
  Async<Json> check_ref(int ref, bool checked);

  /// Keys: `action` "click", `target`; a failure also gives `suggestion`.
  Async<Json> click(Click request);
  /// Keys: `action` "type", `text`, `target` (the selector, label or placeholder, or "focused").
  Async<Json> type_text(Typing request);
  /// Keys: `action` "hover", `target` (the ref, else the selector or text).
  Async<Json> hover(Hover request);
  /// Each field is a record of a `value` and one of `ref`, `selector`, `label` and `placeholder`.
  /// A field that fails does not stop the others. Keys: `success` (whether all did), `action`
  /// "fill_form", `results`, each the field's key with its value, or `field`, then `success` and on
  /// failure `error`.
  Async<Json> fill_form(std::vector<Json> fields);

  /// Keys: `action` "press", `key`.
  Async<Json> press_key(std::string key);
  /// Ends with a snapshot. Keys: `action` "scroll", `direction`, `snapshot`.
  Async<Json> scroll(Scroll request = {});

  /// Loads `url` in that tab, else in the active one unless the user had it open before the browser
  /// was attached, or else in a new one. Ends with a snapshot. Keys: `url`, `title`, `tab_id`,
  /// `snapshot`, `element_count`.
  Async<Json> navigate(std::string url, std::string tab_id = {});
  /// Ends with a snapshot when there is a `url`. Keys: `tab_id`, `url`, `title`, and `snapshot`
  /// when there is a `url`.
  Async<Json> new_tab(std::string url = {});
  /// The last of the remaining tabs becomes the active one. Keys: `closed`, the tab's id.
  Async<Json> close_tab(std::string tab_id = {});
  /// Ends with a snapshot. Keys: `tab_id`, `url`, `title`, `snapshot`.
  Async<Json> switch_tab(std::string tab_id);
  /// Keys: `tabs`, each `tab_id`, `url`, `title` and `active` (with `url` "unknown" and no `title`
  /// for a tab that cannot be read); `count`.
  Async<Json> list_tabs();
  /// Keys: `url`, `title`.
  Async<Json> wait_for_navigation(Milliseconds timeout = LOAD_TIMEOUT);

  /// Keys: `result`, the script's value.
  Async<Json> evaluate(std::string js_code);
  /// Keys: `text`, `found`; `text` and `found` false with the failure too.
  Async<Json> wait_for_text(std::string text, Milliseconds timeout = TEXT_TIMEOUT);
  /// Writes a new file under `~/.tavrel/screenshots`. Keys: `saved_to`, `url`, `title`, `note`.
  Async<Json> screenshot(bool full_page);

  /// Ends a launched browser, or disconnects from an attached one, and forgets all tabs and refs.
  Async<> close();

 private:
  using PageAction = std::function<Async<Json>(browser::Page)>;
  using ElementAction = std::function<Async<Json>(browser::Page, browser::Locator)>;

  /// Where the refs were given. They mean nothing anywhere else.
  struct RefOrigin {
    browser::Page page;
    std::uint64_t document;
    std::string url;
  };

  Async<bool> _ensure_browser();
  /// The failure of a call that found no browser, with the reason in one line.
  [[nodiscard]] Json _no_browser() const;
  Async<> _start_browser();
  /// Attaches only to a browser of this user's that answers at once.
  Async<bool> _attach(browser::Driver& driver);
  /// Whether a browser on the DevTools port may be attached to. Logs why not.
  Async<bool> _may_attach();
  Async<> _launch(browser::Driver& driver);
  Async<> _shut_down();

  [[nodiscard]] std::optional<browser::Page> _get_active_page() const;
  /// These make the tab that they give the active one.
  Async<Tab> _open_tab();
  Async<Tab> _tab_for_loading(std::string id);

  /// Starts the browser if need be, and runs `action` on the active page, guarded.
  Async<Json> _on_active_page(PageAction action);
  /// Runs `action` on the element of `ref`, guarded. `advice` follows the error for an unknown ref.
  Async<Json> _on_ref(int ref, std::string advice, ElementAction action);

  /// Replaces the ref table and gives the snapshot text; nothing when the page has no tree.
  Async<std::optional<std::string>> _number_elements(browser::Page page);
  /// The same at the end of an operation that is not to fail for it.
  Async<std::optional<std::string>> _closing_snapshot(browser::Page page);
  Async<std::optional<browser::Locator>> _resolve_ref_locator(int ref, browser::Page page);

  Async<Json> _fill_field(browser::Page page, Json field);

  Options _options;
  Clock& _clock;

  Lock _lifecycle;  ///< Held while the browser is being started or shut down.
  std::unique_ptr<browser::Driver> _playwright;
  std::optional<browser::Browser> _browser;
  std::optional<browser::Context> _context;
  bool _initialized = false;
  std::string _unavailable;  ///< Why the latest start failed, with what mends it.

  TabRegistry _pages;
  std::optional<std::string> _active_tab;

  RefMap _ref_map;
  std::optional<RefOrigin> _ref_origin;
};

}  // namespace tavrel::lumivet
