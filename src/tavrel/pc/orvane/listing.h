/// The text of a snapshot and its numbered references, built line by line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/platform/native/ui_automation.h"

namespace tavrel::orvane {

/// What a ref stands for.
struct DesktopRefEntry {
  int ref = 0;
  std::string role;           ///< As the platform spells it.
  std::string name;           ///< Whole. On macOS the title, or else the description.
  std::string app;            ///< macOS, where the element is found again by name in this process.
  native::UiaHandle element;  ///< Windows.

  /// The role and the quoted name.
  [[nodiscard]] std::string describe() const { return role + " \"" + name + '"'; }
};

/// Ref `n` is at index `n - 1`.
using RefTable = std::vector<DesktopRefEntry>;

/// The most characters of a label that a snapshot shows.
inline constexpr std::size_t LABEL_LIMIT = 200;

/// Names, titles and values come from other programs, so the lines escape them: none can end its
/// line or the quotes around it, and none can hide in a control character.
class Listing {
 public:
  /// Empties `refs`, which must outlive the listing, and numbers into it from 1.
  explicit Listing(RefTable& refs) : _refs(&refs) { refs.clear(); }

  void add_line(std::string line) { _lines.push_back(std::move(line)); }

  /// The "Window:" line, and an empty one.
  void add_header(std::string_view window);

  /// Gives `entry` the next ref and a line. `value` and `id` are shown when they say more than
  /// its name does.
  void add_element(int depth, std::string_view type, DesktopRefEntry entry, std::string_view value,
                   std::string_view id = {});

  void add_label(int depth, std::string_view type, std::string_view text);

  [[nodiscard]] bool empty() const { return _lines.empty(); }

  /// The record of a snapshot that worked. An empty `platform` is left out.
  [[nodiscard]] Json result(std::string_view window, std::string_view platform = {}) const;

 private:
  RefTable* _refs;
  std::vector<std::string> _lines;
};

}  // namespace tavrel::orvane
