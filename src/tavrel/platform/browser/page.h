/// One tab of a browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/async/clock.h"
#include "tavrel/platform/browser/accessibility.h"
#include "tavrel/platform/browser/locator.h"

namespace tavrel::browser {

/// A handle (see `Remote`). Every failure is a `BrowserError`. Dialogs are dismissed on the pages
/// of a launched browser, and on those that this layer opened in an attached one (or that such a
/// page opened). Those of the user's own pages wait for the user.
class Page {
 public:
  explicit Page(Remote page);

  /// `wait_until` is "commit", "domcontentloaded", "load" or "networkidle".
  Async<> goto_(std::string url, std::string wait_until = "load",
                Seconds timeout = DEFAULT_TIMEOUT) const;
  /// Returns at once when the present document has already reached `state`. A time-out of zero or
  /// less asks only for that look.
  Async<> wait_for_load_state(std::string state, Seconds timeout = DEFAULT_TIMEOUT) const;

  [[nodiscard]] std::string url() const;
  [[nodiscard]] Async<std::string> title() const;

  /// The value of an expression, or of calling the function that it gives; a promise is awaited.
  /// What JSON cannot hold becomes text (a date, a URL, an error) or null.
  Async<Json> evaluate(std::string script, Seconds timeout = NO_TIMEOUT) const;

  /// The bytes of a PNG image.
  [[nodiscard]] Async<std::string> screenshot(bool full_page = false) const;

  /// `selector` is CSS, or anything else that Playwright takes as a selector.
  [[nodiscard]] Locator locator(std::string selector) const;
  /// These take their texts literally, and match them as a part, in either case.
  [[nodiscard]] Locator get_by_text(std::string_view text) const;
  [[nodiscard]] Locator get_by_label(std::string_view label) const;
  [[nodiscard]] Locator get_by_placeholder(std::string_view placeholder) const;
  [[nodiscard]] Locator get_by_role(std::string_view role, std::string_view name = {}) const;

  /// Tells the documents of this page apart: it changes with every load, a reload included.
  [[nodiscard]] std::uint64_t document() const;
  /// Of the main frame, shadow trees included.
  [[nodiscard]] Async<AccessibilityTree> accessibility_tree() const;
  /// The very element that a tree of `in_document` named `node`; nothing when it has left the page.
  [[nodiscard]] Async<std::optional<Locator>> element(NodeId node, std::uint64_t in_document) const;

  /// The result of a command of the DevTools protocol.
  Async<Json> devtools(std::string method, Json params = Json::object()) const;

  /// A key's name, or a combination such as "Control+a".
  Async<> press_key(const std::string& key) const;
  /// Puts `text` where the caret is, without pressing keys.
  Async<> insert_text(const std::string& text) const;
  Async<> turn_wheel(double delta_x, double delta_y) const;

  Async<> bring_to_front() const;
  Async<> close() const;
  [[nodiscard]] bool is_closed() const;

  bool operator==(const Page&) const = default;

 private:
  /// The DevTools session that `devtools` opened.
  [[nodiscard]] Remote _session() const;
  /// The context in which the driver runs its own scripts in the main frame's present document.
  [[nodiscard]] Async<std::optional<std::int64_t>> _driver_world() const;

  Remote _page;
  Remote _frame;
};

/// How long `run_script` lets a script run.
inline constexpr Seconds SCRIPT_LIMIT = 30s;

/// `page.evaluate(script)` for a script that someone else wrote: a page that never answers, or a
/// script that never ends, gives the `BrowserError` "The script did not finish within 30 seconds."
/// once `clock` has passed `SCRIPT_LIMIT`. The script itself may run on in the page.
Async<Json> run_script(const Page& page, std::string script, Clock& clock = system_clock());

/// Lets `element` find nodes in the pages of `context`, a browser context: due before any of them
/// looks for an element in any other way.
Async<> prepare_element_lookup(const Remote& context);

}  // namespace tavrel::browser
