/// Lumivet's navigation, and the opening, switching, listing and closing of tabs.
#include "tavrel/base/async/flow.h"
#include "tavrel/base/errors.h"
#include "tavrel/pc/lumivet/records.h"

namespace tavrel::lumivet {
namespace {

using browser::Page;

Async<> load(const Page& page, std::string url) {
  return page.goto_(std::move(url), "domcontentloaded", LOAD_TIMEOUT);
}

Json tab_not_found(std::string_view id) { return failure(fmt::format("Tab {} not found", id)); }

Async<Json> tab_record(Tab tab, std::optional<std::string> snapshot) {
  const std::string title = co_await tab.page.title();
  co_return success({{"tab_id", tab.id},
                     {"url", tab.page.url()},
                     {"title", title},
                     {"snapshot", snapshot.value_or("")}});
}

Async<Json> tab_info(Tab tab, bool active) {
  try {
    const std::string title = co_await tab.page.title();
    co_return Json{
        {"tab_id", tab.id}, {"url", tab.page.url()}, {"title", title}, {"active", active}};
  } catch (const browser::BrowserError&) {
    co_return Json{{"tab_id", tab.id}, {"url", "unknown"}, {"active", active}};
  }
}

}  // namespace

Async<Json> Lumivet::navigate(std::string url, std::string tab_id) {
  if (!co_await _ensure_browser()) co_return _no_browser();
  try {
    // Unasked, nothing is loaded into a tab that the user had open, which may hold a draft.
    const std::string active = _active_tab.value_or("");
    const Tab tab = co_await _tab_for_loading(!tab_id.empty()           ? tab_id
                                              : _pages.is_users(active) ? ""
                                                                        : active);
    co_await load(tab.page, std::move(url));
    const auto text = co_await _closing_snapshot(tab.page);
    const std::string title = co_await tab.page.title();
    co_return success({{"url", tab.page.url()},
                       {"title", title},
                       {"tab_id", tab.id},
                       {"snapshot", text.value_or("")},
                       {"element_count", text ? _ref_map.size() : 0}});
  } catch (const std::exception& error) {
    co_return failure(error_text(error));
  }
}

Async<Json> Lumivet::new_tab(std::string url) {
  if (!co_await _ensure_browser()) co_return _no_browser();
  try {
    const Tab tab = co_await _open_tab();
    if (url.empty()) {
      co_return success({{"tab_id", tab.id}, {"url", "about:blank"}, {"title", "New Tab"}});
    }
    co_await load(tab.page, std::move(url));
    co_return co_await tab_record(tab, co_await _closing_snapshot(tab.page));
  } catch (const std::exception& error) {
    co_return failure(error_text(error));
  }
}

Async<Json> Lumivet::close_tab(std::string tab_id) {
  const std::string id = tab_id.empty() ? _active_tab.value_or("None") : tab_id;
  const auto page = _pages.find(id);
  if (!page) co_return tab_not_found(id);
  try {
    co_await page->close();
  } catch (const std::exception& error) {
    co_return failure(error_text(error));
  }
  _pages.remove(id);
  _active_tab = _pages.last_id();
  co_return success({{"closed", id}});
}

Async<Json> Lumivet::switch_tab(std::string tab_id) {
  const auto page = _pages.find(tab_id);
  if (!page) co_return tab_not_found(tab_id);
  _active_tab = tab_id;
  try {
    co_await page->bring_to_front();
    const auto text = co_await _closing_snapshot(*page);
    co_return co_await tab_record({tab_id, *page}, text);
  } catch (const std::exception& error) {
    co_return failure(error_text(error));
  }
}

Async<Json> Lumivet::list_tabs() {
  const TabRegistry registry = _pages;  // Ours may change while a title is awaited.
  Json tabs = Json::array();
  for (const Tab& tab : registry.tabs())
    tabs.push_back(co_await tab_info(tab, tab.id == _active_tab));
  co_return success({{"tabs", tabs}, {"count", tabs.size()}});
}

Async<Tab> Lumivet::_tab_for_loading(std::string id) {
  if (const auto page = _pages.find(id); page && !page->is_closed()) {
    _active_tab = id;
    co_return Tab{id, *page};
  }
  _pages.remove(id);  // If it was there, the user has closed it.
  co_return co_await _open_tab();
}

Async<Tab> Lumivet::_open_tab() {
  const browser::Context context = _context.value();
  const Page page = co_await context.new_page();
  const std::string id = _pages.add(page);
  _active_tab = id;
  co_return Tab{id, page};
}

}  // namespace tavrel::lumivet
