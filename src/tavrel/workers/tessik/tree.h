/// A Python syntax tree, reduced to what the analyses read. Nothing in it refers to the
/// interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tessik {

/// The node kinds of Python's grammar, as far as the analyses tell them apart.
enum class Kind : std::uint8_t {
  OTHER,
  FUNCTION_DEF,
  ASYNC_FUNCTION_DEF,
  CLASS_DEF,
  ARG,
  ASSIGN,
  IMPORT,
  IMPORT_FROM,
  ALIAS,
  EXPR,
  CONSTANT,
  NAME,
  ATTRIBUTE,
  BOOL_OP,
  BRANCH  ///< `if`, a loop, `except`, `assert` or a comprehension: one more path through the code.
};

/// The field of its parent in which a node stands.
enum class Field : std::uint8_t {
  OTHER,
  ANNOTATION,
  ARGS,
  BASES,
  BODY,
  DECORATOR_LIST,
  FUNC,
  RETURNS,
  TARGETS,
  VALUES
};

struct Position {
  int line = 0;    ///< From 1; 0 for a node without a place.
  int column = 0;  ///< In bytes, from 0.
};

struct Node {
  Kind kind = Kind::OTHER;
  Field field = Field::OTHER;
  Position start;
  Position end;
  /// The name that it defines, imports or refers to; for `IMPORT_FROM`, the module.
  std::string name;
  /// For `ALIAS`, the name after `as`; for a `CONSTANT` that is a statement of its own, its string.
  std::optional<std::string> text;
  const Node* parent = nullptr;
  std::span<const Node> children;  ///< In the order of the grammar's fields.

  [[nodiscard]] bool is_function() const {
    return kind == Kind::FUNCTION_DEF || kind == Kind::ASYNC_FUNCTION_DEF;
  }

  /// The children that stand in one field.
  [[nodiscard]] std::span<const Node> in(Field wanted) const;

  /// The first of them, or null.
  [[nodiscard]] const Node* first_in(Field wanted) const;
};

/// `root` and everything below it, breadth first.
std::vector<const Node*> walk(const Node& root);

/// The cleaned docstring of a module, class or function; empty when it has none.
std::string get_docstring(const Node& node);

/// A source text together with its tree.
class Module {
 public:
  /// `nodes` are in breadth-first order and point at each other; `source` has line feeds only.
  Module(std::string source, std::vector<Node> nodes);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  [[nodiscard]] std::string_view source() const { return _source; }
  [[nodiscard]] const Node& root() const { return _nodes.front(); }

  /// Every node, breadth first.
  [[nodiscard]] std::span<const Node> nodes() const { return _nodes; }

  /// The node as it is written; empty for null and for a node without a place.
  [[nodiscard]] std::string get_source_segment(const Node* node) const;

 private:
  [[nodiscard]] std::size_t _offset(Position position) const;

  std::string _source;
  std::vector<Node> _nodes;
  std::vector<std::size_t> _line_starts;
};

}  // namespace tavrel::tessik
