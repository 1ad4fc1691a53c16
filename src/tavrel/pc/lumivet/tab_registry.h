/// The pages that Lumivet knows, under the ids by which the model names them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/platform/browser/page.h"

namespace tavrel::lumivet {

struct Tab {
  std::string id;
  browser::Page page;
  bool users = false;  ///< Open already in the browser attached to: the user's, not ours.
};

class TabRegistry {
 public:
  /// Registers `page` last, under an id that no other tab holds, and returns that id.
  std::string add(browser::Page page, bool users = false);
  void remove(std::string_view id);

  [[nodiscard]] std::optional<browser::Page> find(std::string_view id) const;
  [[nodiscard]] bool is_users(std::string_view id) const;
  [[nodiscard]] std::optional<std::string> last_id() const;

  /// In the order of registration.
  [[nodiscard]] const std::vector<Tab>& tabs() const { return _tabs; }

 private:
  std::vector<Tab> _tabs;
};

}  // namespace tavrel::lumivet
