#include "tavrel/pc/lumivet/tab_registry.h"

#include <algorithm>

namespace tavrel::lumivet {

std::string TabRegistry::add(browser::Page page, bool users) {
  for (std::size_t number = _tabs.size();; ++number) {
    std::string id = "tab_" + std::to_string(number);
    if (find(id)) continue;
    _tabs.push_back({id, std::move(page), users});
    return id;
  }
}

void TabRegistry::remove(std::string_view id) {
  std::erase_if(_tabs, [&](const Tab& tab) { return tab.id == id; });
}

std::optional<browser::Page> TabRegistry::find(std::string_view id) const {
  const auto tab = std::ranges::find(_tabs, id, &Tab::id);
  if (tab == _tabs.end()) return std::nullopt;
  return tab->page;
}

bool TabRegistry::is_users(std::string_view id) const {
  const auto tab = std::ranges::find(_tabs, id, &Tab::id);
  return tab != _tabs.end() && tab->users;
}

std::optional<std::string> TabRegistry::last_id() const {
  if (_tabs.empty()) return std::nullopt;
  return _tabs.back().id;
}

}  // namespace tavrel::lumivet
