/// Lumivet's snapshot, and the actions on the refs that it gives.
#include "tavrel/base/async/flow.h"
#include "tavrel/base/errors.h"
#include "tavrel/pc/lumivet/records.h"

namespace tavrel::lumivet {
namespace {

using browser::Locator;
using browser::Page;

constexpr std::size_t PREVIEW_CHARS = 2000;
// A script counts UTF-16 units, of which a character may take two.
constexpr auto PREVIEW_SCRIPT = "(document.body?.innerText ?? '').slice(0, 4000)";
constexpr auto HINT = "Use ref numbers to interact: click_ref(1), type_ref(2, 'text'), etc.";
constexpr auto SNAPSHOT_ADVICE = " Take a new snapshot first.";

Async<> append_text(Page page, Locator field, std::string text) {
  if (!co_await field.is_editable(ACTION_TIMEOUT)) throw ValueError("Element is not editable");
  co_await field.press("Control+End", ACTION_TIMEOUT);
  co_await page.insert_text(text);
}

}  // namespace

Async<Json> Lumivet::snapshot() {
  if (!co_await _ensure_browser()) co_return _no_browser();
  const auto page = _get_active_page();
  if (!page) co_return failure("No active tab. Use navigate to open a page.");

  try {
    const auto text = co_await _number_elements(*page);
    if (!text)
      co_return failure("Could not get accessibility tree. The page may be empty or loading.");
    const std::string title = co_await page->title();
    const Json preview = co_await page->evaluate(PREVIEW_SCRIPT, browser::DEFAULT_TIMEOUT);
    co_return success({{"snapshot", *text},
                       {"url", page->url()},
                       {"title", title},
                       {"element_count", _ref_map.size()},
                       {"tab_id", _active_tab},
                       {"text_preview", first_chars(value_text(preview), PREVIEW_CHARS)},
                       {"hint", HINT}});
  } catch (const std::exception& error) {
    co_return failure(fmt::format("Snapshot failed: {}", error_text(error)));
  }
}

Async<Json> Lumivet::click_ref(int ref) {
  return _on_ref(ref, SNAPSHOT_ADVICE, [=](Page, Locator element) -> Async<Json> {
    co_await element.click(ACTION_TIMEOUT);
    co_return success({{"action", "click"}, {"ref", ref}});
  });
}

Async<Json> Lumivet::type_ref(int ref, std::string text, RefTyping options) {
  co_return co_await _on_ref(ref, SNAPSHOT_ADVICE, [&](Page page, Locator field) -> Async<Json> {
    co_await (options.clear_first ? field.fill(text, ACTION_TIMEOUT)
                                  : append_text(page, field, text));
    // Through the keyboard, since the page may have replaced the field in answer to the text.
    if (options.press_enter) co_await page.press_key("Enter");
    co_return success({{"action", "type"}, {"ref", ref}, {"text", echo(text)}});
  });
}

Async<Json> Lumivet::select_ref(int ref, std::string value) {
  co_return co_await _on_ref(ref, "", [&](Page, Locator list) -> Async<Json> {
    co_await list.select_option(value, ACTION_TIMEOUT);
    co_return success({{"action", "select"}, {"ref", ref}, {"value", value}});
  });
}

Async<Json> Lumivet::check_ref(int ref, bool checked) {
  return _on_ref(ref, "", [=](Page, Locator box) -> Async<Json> {
    co_await (checked ? box.check(ACTION_TIMEOUT) : box.uncheck(ACTION_TIMEOUT));
    co_return success({{"action", "check"}, {"ref", ref}, {"checked", checked}});
  });
}

Async<Json> Lumivet::_on_ref(int ref, std::string advice, ElementAction action) {
  if (!_ref_map.contains(ref)) co_return failure(fmt::format("Ref [{}] not found.{}", ref, advice));
  const auto page = _get_active_page();
  if (!page) co_return failure(NO_ACTIVE_TAB);

  try {
    const auto element = co_await _resolve_ref_locator(ref, *page);
    if (!element) co_return unresolved(ref);
    co_return co_await action(*page, *element);
  } catch (const std::exception& error) {
    co_return failure(error_text(error), {{"ref", ref}});
  }
}

Async<std::optional<std::string>> Lumivet::_number_elements(Page page) {
  RefOrigin origin{page, page.document(), page.url()};
  const browser::AccessibilityTree tree = co_await page.accessibility_tree();
  if (tree.empty()) co_return std::nullopt;

  Outline outline = outline_of(tree);
  _ref_map = std::move(outline.refs);
  _ref_origin = std::move(origin);
  co_return std::move(outline.text);
}

Async<std::optional<std::string>> Lumivet::_closing_snapshot(Page page) {
  return guarded(_number_elements(std::move(page)),
                 [](const std::exception&) { return std::nullopt; });
}

Async<std::optional<Locator>> Lumivet::_resolve_ref_locator(int ref, Page page) {
  if (!_ref_map.contains(ref) || !_ref_origin || _ref_origin->page != page) co_return std::nullopt;
  const RefOrigin origin = *_ref_origin;
  const BrowserRefEntry entry = _ref_map.at(ref);
  if (auto element = co_await page.element(entry.path.node, origin.document)) co_return element;

  // At another address, a namesake belongs to another page and is no counterpart.
  const std::uint64_t document = page.document();
  if (page.url() != origin.url) co_return std::nullopt;
  const browser::AccessibilityTree tree = co_await page.accessibility_tree();
  if (tree.empty()) co_return std::nullopt;

  const auto node = find_counterpart(entry, _ref_map, outline_of(tree).refs);
  if (!node) co_return std::nullopt;
  co_return co_await page.element(*node, document);
}

}  // namespace tavrel::lumivet
