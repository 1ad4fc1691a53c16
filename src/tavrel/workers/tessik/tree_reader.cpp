/*
 * Copies a tree of Python `ast` objects into one flat vector in two passes. The first fills a
 * queue breadth first, which puts the children of a node next to each other. The second makes the
 * nodes at their final number, links them by address and copies names, texts and positions out of
 * the Python objects. How a class is read is worked out when it is first met and looked up after
 * that.
 */
#include "tavrel/workers/tessik/tree_reader.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "tavrel/platform/python/values.h"

namespace tavrel::tessik {
namespace {

namespace py = pybind11;

struct KnownKind {
  std::string_view class_name;
  Kind kind = Kind::OTHER;
  const char* name_field = nullptr;
  const char* text_field = nullptr;
};

// A class that is not listed, such as `Return`, becomes `OTHER` without name or text, but its
// children are read all the same.
constexpr auto KINDS = std::to_array<KnownKind>({
    {"FunctionDef", Kind::FUNCTION_DEF, "name"},
    {"AsyncFunctionDef", Kind::ASYNC_FUNCTION_DEF, "name"},
    {"ClassDef", Kind::CLASS_DEF, "name"},
    {"arg", Kind::ARG, "arg"},
    {"Assign", Kind::ASSIGN},
    {"Import", Kind::IMPORT},
    {"ImportFrom", Kind::IMPORT_FROM, "module"},
    {"alias", Kind::ALIAS, "name", "asname"},
    {"Expr", Kind::EXPR},
    {"Constant", Kind::CONSTANT, nullptr, "value"},
    {"Name", Kind::NAME, "id"},
    {"Attribute", Kind::ATTRIBUTE, "attr"},
    {"BoolOp", Kind::BOOL_OP},
    {"If", Kind::BRANCH},
    {"While", Kind::BRANCH},
    {"For", Kind::BRANCH},
    {"AsyncFor", Kind::BRANCH},
    {"ExceptHandler", Kind::BRANCH},
    {"Assert", Kind::BRANCH},
    {"ListComp", Kind::BRANCH},
    {"SetComp", Kind::BRANCH},
    {"DictComp", Kind::BRANCH},
    {"GeneratorExp", Kind::BRANCH},
});

constexpr auto FIELDS = std::to_array<std::pair<std::string_view, Field>>({
    {"annotation", Field::ANNOTATION},
    {"args", Field::ARGS},
    {"bases", Field::BASES},
    {"body", Field::BODY},
    {"decorator_list", Field::DECORATOR_LIST},
    {"func", Field::FUNC},
    {"returns", Field::RETURNS},
    {"targets", Field::TARGETS},
    {"values", Field::VALUES},
});

/// Python finds an attribute fastest by its interned name. Null for null.
py::object interned(const char* name) {
  return py::reinterpret_steal<py::object>(name != nullptr ? PyUnicode_InternFromString(name)
                                                           : nullptr);
}

/// How the nodes of one class are read.
struct Layout {
  // Classes such as `Module` have no position attributes, and asking their objects for a line
  // would raise an error.
  explicit Layout(py::handle type) : has_position(py::len(type.attr("_attributes")) > 0) {
    const std::string class_name = python::text_of(type.attr("__name__"));
    if (const auto* known = std::ranges::find(KINDS, class_name, &KnownKind::class_name);
        known != KINDS.end()) {
      kind = known->kind;
      name_field = interned(known->name_field);
      text_field = interned(known->text_field);
    }
    for (const py::handle attribute : type.attr("_fields")) {
      const std::string name = python::text_of(attribute);
      if (name == "ctx") continue;  // A third of all nodes, and no analysis reads them.
      const auto* known =
          std::ranges::find(FIELDS, name, [](const auto& row) { return row.first; });
      // Keeping the order of `_fields` puts the children in the order of the grammar. A field that
      // is not in the table, such as `orelse`, is still read, as `Field::OTHER`.
      fields.emplace_back(interned(name.c_str()), known != FIELDS.end() ? known->second : Field{});
    }
  }

  Kind kind = Kind::OTHER;
  bool has_position;
  py::object name_field;
  py::object text_field;
  std::vector<std::pair<py::object, Field>> fields;
};

// A value that is not a string counts as none: `asname` is None without an `as`, and the constant
// 3 has no text.
std::optional<std::string> text_in(py::handle object, const py::object& field) {
  if (!field) return std::nullopt;
  const py::object value = object.attr(field);
  if (!py::isinstance<py::str>(value)) return std::nullopt;
  return python::text_of(value);
}

class TreeReader {
 public:
  std::vector<Node> read(py::handle root) {
    _queue.push_back({.object = root});
    for (std::size_t index = 0; index < _queue.size(); ++index) _enqueue_children(index);

    // The vector has its final size before an address into it is taken, since growth would move
    // the nodes. Returning it hands on the same buffer, so the links stay valid.
    std::vector<Node> nodes(_queue.size());
    for (std::size_t index = 0; index < nodes.size(); ++index) {
      const Entry& entry = _queue[index];
      Node& node = nodes[index];
      node.field = entry.field;
      node.parent = index > 0 ? &nodes[entry.parent] : nullptr;
      node.children = std::span(nodes).subspan(entry.first_child, entry.child_count);
      _fill(node, entry.object);
    }
    return nodes;
  }

 private:
  struct Entry {
    py::handle object;  ///< Kept alive by its parent.
    Field field = Field::OTHER;
    std::size_t parent = 0;
    std::size_t first_child = 0;
    std::size_t child_count = 0;
  };

  const Layout& _layout_of(py::handle object) {
    const py::handle type = py::type::handle_of(object);
    // The layout is built only for a type that is not in the map yet. References to the elements
    // of an `unordered_map` survive its growth.
    return _layouts.try_emplace(type.ptr(), type).first->second;
  }

  void _enqueue_children(std::size_t index) {
    // The handle is copied out, and the entry is found again by its index at the end, because
    // `push_back` may move the entries. The children form one run from the old end of the queue:
    // if the root has two, they are entries 1 and 2, and three children of entry 1 are entries 3
    // to 5.
    const py::handle object = _queue[index].object;
    const std::size_t first_child = _queue.size();
    for (const auto& [attribute, field] : _layout_of(object).fields) {
      const auto enqueue = [&](py::handle value) {
        // Drops None, strings and numbers, which are values of the node and not nodes.
        if (PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(_node_class.ptr()))) {
          _queue.push_back({.object = value, .field = field, .parent = index});
        }
      };
      const py::object value = object.attr(attribute);
      if (py::isinstance<py::list>(value)) {
        for (const py::handle item : py::list(value)) enqueue(item);
      } else {
        enqueue(value);
      }
    }
    _queue[index].first_child = first_child;
    _queue[index].child_count = _queue.size() - first_child;
  }

  void _fill(Node& node, py::handle object) {
    const Layout& layout = _layout_of(object);
    node.kind = layout.kind;
    node.name = text_in(object, layout.name_field).value_or("");
    // The parent comes earlier in breadth-first order, so its kind is already set here. The string
    // in `x = "a"` stands under an `ASSIGN` and gets no text.
    if (node.kind != Kind::CONSTANT || node.parent->kind == Kind::EXPR) {
      node.text = text_in(object, layout.text_field);
    }
    if (layout.has_position) {
      node.start = {object.attr(_line).cast<int>(), object.attr(_column).cast<int>()};
      node.end = {object.attr(_end_line).cast<int>(), object.attr(_end_column).cast<int>()};
    }
  }

  py::object _node_class = py::module_::import("_ast").attr("AST");
  py::object _line = interned("lineno");
  py::object _column = interned("col_offset");
  py::object _end_line = interned("end_lineno");
  py::object _end_column = interned("end_col_offset");
  std::unordered_map<PyObject*, Layout> _layouts;
  std::vector<Entry> _queue;
};

}  // namespace

std::vector<Node> read_tree(py::handle root) { return TreeReader().read(root); }

}  // namespace tavrel::tessik
