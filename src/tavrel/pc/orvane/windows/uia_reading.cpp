// The part of `UiaSession` that finds windows and walks their trees.
#include <fmt/format.h>

#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/element_types.h"
#include "tavrel/pc/orvane/windows/uia_session.h"

namespace tavrel::orvane {
namespace {

using native::UiaElement;
using native::UiaHandle;

struct Properties {
  std::string type;
  std::string name;
  std::string automation_id;
  std::string value;
  bool enabled = true;
};

Properties read_pywinauto(UiaElement& element) {
  Properties read{.type = element.type_name(), .name = element.name()};
  attempt([&] {
    read.automation_id = element.automation_id();
    read.enabled = element.enabled();
  });
  if (read.type == "Edit" || read.type == "ComboBox" || read.type == "Document") {
    attempt([&] { read.value = element.value().value_or(""); });
  }
  return read;
}

Properties read_uiautomation(UiaElement& element) {
  Properties read{.type = replace_all(element.type_name(), "Control", ""),
                  .name = element.name(),
                  .automation_id = element.automation_id(),
                  .enabled = element.enabled()};
  attempt([&] { read.value = element.value().value_or(""); });
  return read;
}

/// An element that cannot be read is left out together with its subtree.
struct Walk {
  Listing& listing;
  bool pywinauto;
  int max_depth;

  void list_children(UiaElement& parent, int depth) const {
    std::vector<UiaHandle> children;
    if (depth > max_depth || !attempt([&] { children = parent.children(); })) return;
    for (const UiaHandle& child : children) {
      try {
        list(child, depth);
        list_children(*child, depth + 1);
      } catch (const std::exception& error) {
        if (pywinauto) LOG.debug("Error processing element: {}", error.what());
      }
    }
  }

  void list(const UiaHandle& element, int depth) const {
    const Properties read = pywinauto ? read_pywinauto(*element) : read_uiautomation(*element);
    if (is_interactive_type(read.type) && read.enabled) {
      listing.add_element(depth, to_lower(read.type),
                          {.role = read.type, .name = read.name, .element = element}, read.value,
                          read.automation_id);
    } else if (is_context_type(read.type) && !trim(read.name).empty()) {
      listing.add_label(depth, to_lower(read.type), abbreviate(read.name, LABEL_LIMIT));
    }
  }
};

UiaHandle first_window_matching(native::UiaClient& client, const std::string& title) {
  const Regex pattern = title_pattern(title);
  for (const UiaHandle& window : client.visible_windows()) {
    // A window that closes meanwhile must not hide the others.
    if (attempt([&] { return pattern.found_in(window->name()); })) return window;
  }
  return nullptr;
}

}  // namespace

Regex title_pattern(const std::string& pattern) { return Regex(".*" + pattern + ".*"); }

Json UiaSession::snapshot(const std::string& title, int max_depth,
                          std::optional<RefTable>& refs) const {
  UiaHandle window;
  if (!title.empty()) {
    window = is_pywinauto() ? first_window_matching(*_client, title) : _client->window_named(title);
    if (!window && is_pywinauto()) return failure("No window found matching: " + title);
  } else if (const std::int32_t handle = _client->foreground_handle(); handle != 0) {
    window = _client->window_with_handle(handle);
  } else if (is_pywinauto()) {
    return failure("No foreground window found");
  }
  if (!window) return failure("No window found");

  Listing listing(refs.emplace());
  std::string name = window->name();
  if (name.empty()) name = "Unknown";
  listing.add_header(is_pywinauto() ? fmt::format("{} [{}]", name, window->type_name()) : name);
  Walk{listing, is_pywinauto(), max_depth}.list_children(*window, 0);
  return listing.result(name);
}

Json UiaSession::focused_window() const {
  constexpr std::string_view UNKNOWN = "Could not get focused window";
  if (!is_pywinauto()) return failure(UNKNOWN);
  const std::int32_t handle = _client->foreground_handle();
  if (handle == 0) return failure("No foreground window");
  const UiaHandle window = _client->window_with_handle(handle);
  if (!window) return failure(UNKNOWN);
  const auto [left, top, right, bottom] = window->rectangle();
  return success({{"title", window->name()},
                  {"class_name", window->type_name()},
                  {"handle", handle},
                  {"rect", {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}}}});
}

Json UiaSession::list_windows() const {
  if (!is_pywinauto()) return failure("pywinauto not available");
  Json windows = Json::array();
  for (const UiaHandle& window : _client->visible_windows()) {
    attempt([&] {
      const std::string title = window->name();
      if (trim(title).empty()) return;
      windows.push_back({{"title", title}, {"class_name", window->type_name()}});
    });
  }
  return listed(windows);
}

Json UiaSession::focus_window(const std::string& title) const {
  const UiaHandle window = first_window_matching(*_client, title);
  if (!window) return no_window_matching(title);
  window->set_focus();
  return success({{"window", window->name()},
                  {"hint", "Window focused. Use desktop_snapshot() to see its contents."}});
}

}  // namespace tavrel::orvane
