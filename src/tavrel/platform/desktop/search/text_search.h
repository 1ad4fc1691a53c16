/// Finds a phrase among the words that were read off the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/platform/desktop/geometry.h"

namespace tavrel::desktop {

/// A word, or several in a row, and where it stands.
struct TextMatch {
  std::string text;
  Box box;

  [[nodiscard]] Json to_dict() const {
    return {
        {"text", text}, {"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
  }
};

/// Where `phrase` stands in a row of `words`, whatever its case and spacing.
///
/// It never matches part of a word: "OK" is not in "Bookmarks". Matches that stand alone, as the
/// label of a button does, come before those inside a longer row; otherwise the order is that of
/// `words`.
std::vector<TextMatch> find_phrase(const std::vector<TextMatch>& words, std::string_view phrase);

/// Whether `phrase` stands alone in a row of `words`: no words after these can then change the
/// first match of `find_phrase`.
bool stands_alone(const std::vector<TextMatch>& words, std::string_view phrase);

}  // namespace tavrel::desktop
