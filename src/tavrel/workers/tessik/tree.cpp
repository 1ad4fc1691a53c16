/*
 * Gives access to the syntax tree and ties its nodes to the source text. `in` and `first_in` pick
 * children by their field, `walk` lists a subtree breadth first, and `get_docstring` builds on
 * them. `Module` owns text and nodes and turns line and column positions into byte offsets.
 * Pointers and spans handed out here point into the tree, so they must not outlive it.
 */
#include "tavrel/workers/tessik/tree.h"

#include <algorithm>
#include <utility>

#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::tessik {
namespace {

std::string expand_tabs(std::string_view text) {
  constexpr std::size_t TAB_WIDTH = 8;
  std::string expanded;
  std::size_t column = 0;
  for (const char32_t character : to_code_points(text)) {
    if (character == '\t') {
      // A tab fills up to the next multiple of 8: after "ab" the column is 2, so 6 spaces are
      // added. The column may then restart at 0, since only its remainder by 8 matters.
      expanded.append(TAB_WIDTH - (column % TAB_WIDTH), ' ');
    } else {
      append_utf8(expanded, character);
    }
    const bool at_stop = character == '\t' || character == '\n' || character == '\r';
    column = at_stop ? 0 : column + 1;
  }
  return expanded;
}

/// Removes the indentation that the lines share, and the empty lines at both ends.
std::string clean_docstring(std::string_view docstring) {
  // Must stay alive until the final `join`, because `lines` holds views into it. Tabs go first so
  // that indentations can be compared as numbers of characters.
  const std::string expanded = expand_tabs(docstring);
  std::vector<std::string_view> lines = split(expanded, "\n");
  // The first line follows the opening quotes, so its indentation says nothing about the others
  // and is left out of the margin.
  lines.front() = trim_start(lines.front());
  const auto later_lines = std::span(lines).subspan(1);

  std::optional<std::size_t> margin;
  for (const std::string_view line : later_lines) {
    const std::string_view content = trim_start(line);
    // A blank line must not count, or it could pull the margin down to 0.
    if (content.empty()) continue;
    const std::size_t indentation = char_count(line) - char_count(content);
    margin = std::min(margin.value_or(indentation), indentation);
  }
  for (std::string_view& line : later_lines) {
    // Turns the margin from characters into bytes, and stops at the end of a blank line shorter
    // than the margin, where `remove_prefix` must not go further.
    line.remove_prefix(first_chars(line, margin.value_or(0)).size());
  }

  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  lines.erase(lines.begin(), std::ranges::find_if_not(lines, &std::string_view::empty));
  return join(lines, "\n");
}

}  // namespace

// Relies on children of one field standing side by side: the span ends at the first child of
// another field. It is empty when there is none.
std::span<const Node> Node::in(Field wanted) const {
  const auto is_wanted = [&](const Node& child) { return child.field == wanted; };
  const auto first = std::ranges::find_if(children, is_wanted);
  return {first, std::find_if_not(first, children.end(), is_wanted)};
}

const Node* Node::first_in(Field wanted) const {
  const auto found = in(wanted);
  return found.empty() ? nullptr : &found.front();
}

std::vector<const Node*> walk(const Node& root) {
  std::vector<const Node*> queue{&root};
  // Goes by index because `push_back` may move the queue's storage, which would break an iterator.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    for (const Node& child : queue[next]->children) queue.push_back(&child);
  }
  return queue;
}

std::string get_docstring(const Node& node) {
  const Node* statement = node.first_in(Field::BODY);
  if (statement == nullptr || statement->kind != Kind::EXPR) return "";
  const std::optional<std::string>& literal = statement->children.front().text;
  return literal ? clean_docstring(*literal) : "";
}

// Moving the vector leaves the nodes at their addresses, so pointers to them, such as `parent`,
// stay valid. For "a\nbc\n" the line starts become 0, 2 and 5.
Module::Module(std::string source, std::vector<Node> nodes)
    : _source(std::move(source)), _nodes(std::move(nodes)), _line_starts{0} {
  for (auto at = _source.find('\n'); at != std::string::npos; at = _source.find('\n', at + 1)) {
    _line_starts.push_back(at + 1);
  }
}

std::string Module::get_source_segment(const Node* node) const {
  if (node == nullptr || node->end.line == 0) return "";
  const std::size_t begin = _offset(node->start);
  return _source.substr(begin, _offset(node->end) - begin);
}

std::size_t Module::_offset(Position position) const {
  return _line_starts.at(static_cast<std::size_t>(position.line - 1)) +
         static_cast<std::size_t>(position.column);
}

}  // namespace tavrel::tessik
