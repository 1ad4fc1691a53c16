/*
 * Carries out what a tab can do through two remote objects: the page, for keyboard, wheel,
 * screenshots and closing, and its main frame, for navigation, scripts and locators. Address,
 * document count and load states are read from the mirrored frame without a call to the driver.
 * The `get_by_` methods write Playwright selectors and hand them to `locator`.
 */
#include "tavrel/platform/browser/page.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/browser/connection.h"
#include "tavrel/platform/browser/script_value.h"

namespace tavrel::browser {
namespace {

// JSON quoting escapes quotes and backslashes, and the "i" ignores case: Save gives "Save"i.
std::string text_pattern(std::string_view text) { return dump_line(text) + "i"; }

std::string attribute_pattern(std::string_view text) {
  // Backslashes go first; otherwise those added before quotes would be doubled in turn.
  return '"' + replace_all(replace_all(text, "\\", "\\\\"), "\"", "\\\"") + "\"i";
}

// Looks again after each change on the connection, whatever it was about. The arguments come by
// value because the coroutine outlives the call that made it.
Async<> reach_load_state(Remote frame, std::string state) {
  while (!frame.state().load_states.contains(state)) co_await frame.connection().changed();
}

}  // namespace

// `_frame` is found through `_page`, so `_page` must stay declared first.
Page::Page(Remote page)
    : _page(std::move(page)), _frame(_page.at(_page.state().initializer.at("mainFrame"))) {}

Async<> Page::goto_(std::string url, std::string wait_until, Seconds timeout) const {
  return _frame.perform("goto", {{"url", std::move(url)}, {"waitUntil", std::move(wait_until)}},
                        timeout);
}

Async<> Page::wait_for_load_state(std::string state, Seconds timeout) const {
  if (_frame.state().load_states.contains(state)) co_return;
  // With no time to wait, the look above was all, and no waiting task is started.
  if (timeout <= Seconds::zero() ||
      !co_await ends_within(reach_load_state(_frame, state), timeout)) {
    // A negative time-out is reported as zero.
    throw BrowserError(
        fmt::format("Timeout {}ms exceeded.", std::max(milliseconds_of(timeout), 0.0)));
  }
}

std::string Page::url() const { return _frame.state().url; }

std::uint64_t Page::document() const { return _frame.state().document; }

Async<std::string> Page::title() const {
  co_return (co_await _frame.call("title")).at("value").get<std::string>();
}

Async<Json> Page::evaluate(std::string script, Seconds timeout) const {
  const Json result =
      co_await _frame.call("evaluateExpression", script_params(std::move(script)), timeout);
  co_return decode_script_value(result.at("value"));
}

Async<std::string> Page::screenshot(bool full_page) const {
  const Json image = co_await _page.call("screenshot", {{"type", "png"}, {"fullPage", full_page}});
  // The image travels inside JSON, hence as base64 text.
  co_return decode_base64(image.at("binary").get_ref<const std::string&>());
}

Locator Page::locator(std::string selector) const { return {_frame, std::move(selector)}; }

Locator Page::get_by_text(std::string_view text) const {
  return locator("internal:text=" + text_pattern(text));
}

Locator Page::get_by_label(std::string_view label) const {
  return locator("internal:label=" + text_pattern(label));
}

Locator Page::get_by_placeholder(std::string_view placeholder) const {
  return locator("internal:attr=[placeholder=" + attribute_pattern(placeholder) + "]");
}

Locator Page::get_by_role(std::string_view role, std::string_view name) const {
  // A role cannot be quoted in a selector, so nothing but a word may stand there.
  const std::string word = to_lower(trim(role));
  // Checked after trimming and lowering: " Button " passes as "button", while "button[x" is
  // refused and cannot add to the selector.
  if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
    throw BrowserError(fmt::format("Not an ARIA role: {}", role));
  }
  // The role "button" with the name "Save" gives internal:role=button[name="Save"i]; without a
  // name, the brackets are left out.
  return locator("internal:role=" + word +
                 (name.empty() ? "" : "[name=" + attribute_pattern(name) + "]"));
}

Async<> Page::press_key(const std::string& key) const {
  return _page.perform("keyboardPress", {{"key", key}});
}

Async<> Page::insert_text(const std::string& text) const {
  return _page.perform("keyboardInsertText", {{"text", text}});
}

Async<> Page::turn_wheel(double delta_x, double delta_y) const {
  return _page.perform("mouseWheel", {{"deltaX", delta_x}, {"deltaY", delta_y}});
}

Async<> Page::bring_to_front() const { return _page.perform("bringToFront"); }

Async<> Page::close() const { return _page.close(); }

// Closed means gone from the mirror, so this turns true once the driver's disposal event has been
// applied.
bool Page::is_closed() const { return !_page.exists(); }

// `page` and `clock` are references, so both must outlive the awaited result.
Async<Json> run_script(const Page& page, std::string script, Clock& clock) {
  try {
    // `evaluate` sets no limit of its own here; `clock` alone measures it. Only the time-out is
    // translated, and a `BrowserError` from the script passes through as it is.
    co_return co_await with_timeout(page.evaluate(std::move(script)), SCRIPT_LIMIT, clock);
  } catch (const TimeoutError&) {
    throw BrowserError(
        fmt::format("The script did not finish within {} seconds.", SCRIPT_LIMIT.count()));
  }
}

}  // namespace tavrel::browser
