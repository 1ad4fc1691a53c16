/// Tells from an application's name and window title what kind it is and what it is showing.
#pragma once

#include <string>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::context {

/// Each text is empty when nothing was found for it.
struct AppClassification {
  /// One of browser, messenger, editor, terminal, office, file_manager, media, ai_chat and system.
  std::string category;
  std::string browser_tab;
  std::string document;
  std::string chat_context;

  [[nodiscard]] Json to_dict() const;
};

/// A guess by substrings, in which the name wins over the title: "Password Manager" is an office
/// application, through "word".
AppClassification classify_app(std::string_view app_name, std::string_view window_title);

}  // namespace tavrel::context
