#include "tavrel/pc/context/context_state.h"

#include <vector>

#include "tavrel/base/text.h"

namespace tavrel::context {
namespace {

Json text_or_null(const std::string& text) { return text.empty() ? Json() : Json(text); }

std::string short_title(const std::string& title) {
  return char_count(title) > 80 ? abbreviate(title, 77) : title;
}

}  // namespace

Json ContextState::to_dict() const {
  return {{"active_window",
           {{"title", active_window_title},
            {"app", active_app_name},
            {"pid", active_window_pid},
            {"category", active_app_category}}},
          {"browser_tab", text_or_null(active_browser_tab)},
          {"active_document", text_or_null(active_document)},
          {"screen", {{"width", screen_width}, {"height", screen_height}}},
          {"mouse", {{"x", mouse_x}, {"y", mouse_y}}},
          {"captured_at", epoch_seconds(captured_at)},
          {"is_stale", is_stale}};
}

std::string ContextState::summary() const {
  std::vector<std::string> parts;
  if (!active_app_name.empty()) parts.push_back("Active app: " + active_app_name);
  if (!active_window_title.empty()) {
    parts.push_back("Window: \"" + short_title(active_window_title) + '"');
  }
  if (!active_app_category.empty()) parts.push_back("Category: " + active_app_category);
  if (!active_browser_tab.empty()) parts.push_back("Tab: " + active_browser_tab);
  if (!active_document.empty()) parts.push_back("Document: " + active_document);
  return parts.empty() ? "No active window detected" : join(parts, " | ");
}

}  // namespace tavrel::context
