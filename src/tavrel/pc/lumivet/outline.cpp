#include "tavrel/pc/lumivet/outline.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tavrel/base/json.h"
#include "tavrel/base/text.h"

namespace tavrel::lumivet {
namespace {

using browser::AccessibilityTree;
using browser::AccessibleNode;

constexpr std::size_t MAX_INDENT_LEVEL = 4;
constexpr std::size_t MAX_VALUE_CHARS = 100;
constexpr std::size_t MAX_CONTEXT_CHARS = 200;

constexpr auto INTERACTIVE_ROLES = std::to_array<std::string_view>(
    {"button", "checkbox", "combobox", "link", "listbox", "menuitem", "menuitemcheckbox",
     "menuitemradio", "option", "radio", "searchbox", "slider", "spinbutton", "switch", "tab",
     "textbox", "treeitem"});

/// Shown by name, without a number.
constexpr auto CONTEXT_ROLES =
    std::to_array<std::string_view>({"alertdialog", "dialog", "heading", "image", "option"});

/// Chromium's roles for fields that it builds out of smaller controls, and that take a text whole.
constexpr auto COMPOSITE_FIELDS =
    std::to_array<std::string_view>({"ColorWell", "Date", "DateTime", "InputTime"});

struct State {
  std::string_view property;
  std::string_view value;
  std::string_view word;
};

constexpr std::array STATES{
    State{"checked", "true", "checked"},   State{"checked", "mixed", "mixed"},
    State{"pressed", "true", "pressed"},   State{"selected", "true", "selected"},
    State{"expanded", "true", "expanded"}, State{"readonly", "true", "readonly"},
    State{"disabled", "true", "disabled"},
};

bool is_among(const auto& roles, std::string_view role) {
  return std::ranges::find(roles, role) != roles.end();
}

/// The browser masks each character of a password with this.
constexpr std::string_view MASK_CHAR = "\u2022";
/// Says that there is a password, and not how long it is.
constexpr std::string_view PASSWORD_MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

/// A page cannot break a line, and so cannot pass its own text off as another element's line.
std::string on_one_line(std::string_view text) { return join(split_words(text), " "); }

/// Inside the quotes, a quote, a backslash or an unprintable character of the page's is escaped,
/// so that its text cannot end the quotes early and pass for a line's own words.
std::string in_quotes(std::string_view text) { return '"' + escape_text(text, '"') + '"'; }

bool is_masked(std::string_view value) {
  if (value.empty()) return false;
  for (std::string_view rest = value; !rest.empty(); rest.remove_prefix(MASK_CHAR.size())) {
    if (!rest.starts_with(MASK_CHAR)) return false;
  }
  return true;
}

std::string shown_value(std::string_view value) {
  if (is_masked(value)) return std::string(PASSWORD_MASK);
  return join(split_lines(first_chars(value, MAX_VALUE_CHARS)), " ");
}

std::string describe(const BrowserRefEntry& entry, const AccessibleNode& node) {
  std::string text = entry.role;
  if (!entry.name.empty()) text += " " + in_quotes(entry.name);
  if (!entry.value.empty() && entry.value != entry.name) {
    text += " value=" + in_quotes(shown_value(entry.value));
  }
  for (const State& state : STATES) {
    const auto found = node.properties.find(state.property);
    if (found != node.properties.end() && found->second == state.value) {
      text.append(" ").append(state.word);
    }
  }
  return text;
}

/// What a node inherits from those above it.
struct Surroundings {
  std::size_t depth = 0;      ///< Counts only the nodes that have a line.
  std::string_view said;      ///< The name on the nearest line above, which needs no repeating.
  bool in_field = false;      ///< Its text is that field's value.
  bool in_drop_down = false;  ///< Options here are chosen through the list, not clicked.
};

/// The role under which `node` gets a number; empty when it gets none.
std::string_view interactive_role(const AccessibleNode& node, const Surroundings& around) {
  if (node.node == 0 || around.in_drop_down) return {};
  if (is_among(INTERACTIVE_ROLES, node.role)) return node.role;
  if (node.role.starts_with("DisclosureTriangle")) return "button";
  if (is_among(COMPOSITE_FIELDS, node.role)) return "textbox";
  return !around.in_field && node.properties.contains("editable") ? "textbox" : "";
}

class Outliner {
 public:
  explicit Outliner(const AccessibilityTree& tree) : _tree(tree) {}

  Outline run() && {
    _visit_children(_tree.front(), {});
    return std::move(_outline);
  }

 private:
  void _visit(const AccessibleNode& node, Surroundings around) {
    if (const std::string_view role = interactive_role(node, around); !role.empty()) {
      _add_line(around.depth++, _number(node, role));
      if (is_among(COMPOSITE_FIELDS, node.role)) return;
      around.said = node.name;
      around.in_field |= node.properties.contains("editable");
    } else if (is_among(CONTEXT_ROLES, node.role) && !trim(node.name).empty()) {
      _add_context(around.depth++, node.role, node.name);
      around.said = node.name;
    }
    around.in_drop_down |= node.role == "MenuListPopup";
    _visit_children(node, around);
  }

  /// Neighbouring pieces of text, such as a sentence with a bold word in it, make one line.
  void _visit_children(const AccessibleNode& parent, const Surroundings& around) {
    std::string text;
    for (const std::size_t place : parent.children) {
      const AccessibleNode& child = _tree[place];
      if (child.role == "StaticText") {
        text += child.name;
      } else {
        _add_text(std::exchange(text, {}), around);
        _visit(child, around);
      }
    }
    _add_text(text, around);
  }

  std::string _number(const AccessibleNode& node, std::string_view role) {
    BrowserRefEntry entry{std::string(role), on_one_line(node.name), node.value};
    entry.path = {.node = node.node, .position = _namesakes[{entry.role, entry.name}]++};
    const int ref = static_cast<int>(_outline.refs.size()) + 1;
    std::string line = fmt::format("[{}] {}", ref, describe(entry, node));
    _outline.refs.emplace(ref, std::move(entry));
    return line;
  }

  void _add_text(std::string_view text, const Surroundings& around) {
    if (around.in_field || contains(around.said, trim(text))) return;
    _add_context(around.depth, "text", text);
  }

  void _add_context(std::size_t depth, std::string_view role, std::string_view name) {
    _add_line(depth, fmt::format("{}: {}", role, abbreviate(on_one_line(name), MAX_CONTEXT_CHARS)));
  }

  void _add_line(std::size_t depth, std::string_view line) {
    if (!_outline.text.empty()) _outline.text += '\n';
    _outline.text.append(2 * std::min(depth, MAX_INDENT_LEVEL), ' ').append(line);
  }

  const AccessibilityTree& _tree;
  Outline _outline;
  std::map<std::pair<std::string, std::string>, std::size_t> _namesakes;
};

std::vector<browser::NodeId> namesakes_of(const BrowserRefEntry& entry, const RefMap& refs) {
  std::vector<browser::NodeId> nodes;
  for (const auto& [ref, other] : refs) {
    if (other.role == entry.role && other.name == entry.name) nodes.push_back(other.path.node);
  }
  return nodes;
}

}  // namespace

Outline outline_of(const AccessibilityTree& tree) { return Outliner(tree).run(); }

std::optional<browser::NodeId> find_counterpart(const BrowserRefEntry& lost, const RefMap& before,
                                                const RefMap& now) {
  const auto former = namesakes_of(lost, before);
  const auto present = namesakes_of(lost, now);
  if (present.size() < former.size()) return std::nullopt;

  const browser::NodeId node = present.at(lost.path.position);
  if (node != lost.path.node && std::ranges::count(former, node) != 0) return std::nullopt;
  return node;
}

}  // namespace tavrel::lumivet
