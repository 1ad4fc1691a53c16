/*
 * Reads declarations off a module's tree and marker comments off its text. The finders of
 * functions, classes and imports scan the module's nodes, nested ones included, and copy what they
 * need into records that no longer depend on the tree. Expressions such as bases, decorators and
 * annotations are kept as source text, not evaluated. `assigned_names` serves both the class
 * attributes here and the module's symbol table, so the two share one notion of a plain
 * assignment.
 */
#include "tavrel/workers/tessik/definitions.h"

#include <array>
#include <utility>

#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"

namespace tavrel::tessik {
namespace {

constexpr std::size_t MAX_DOCSTRING_CHARS = 200;

std::vector<std::string> segments_of(const Module& module, std::span<const Node> nodes) {
  std::vector<std::string> segments;
  segments.reserve(nodes.size());
  for (const Node& node : nodes) segments.push_back(module.get_source_segment(&node));
  return segments;
}

// `node` must have a parent, whose kind is read unchecked; a function always lies below the
// module's root. Only the direct parent decides `is_method`, so a function under an `if` in a
// class body is not counted as a method.
FunctionInfo describe_function(const Module& module, const Node& node) {
  FunctionInfo info{.name = node.name,
                    .is_async = node.kind == Kind::ASYNC_FUNCTION_DEF,
                    .line = node.start.line,
                    .end_line = node.end.line,
                    .return_type = module.get_source_segment(node.first_in(Field::RETURNS)),
                    .decorators = segments_of(module, node.in(Field::DECORATOR_LIST)),
                    .docstring = first_chars(get_docstring(node), MAX_DOCSTRING_CHARS),
                    .is_method = node.parent->kind == Kind::CLASS_DEF};
  // The outer `ARGS` is the node for the whole parameter list, the inner one its ordinary
  // parameters. Python's tree has that node even for `def f():`, so it is used without a null
  // check.
  for (const Node& arg : node.first_in(Field::ARGS)->in(Field::ARGS)) {
    // A parameter without an annotation gives a null node here, which `get_source_segment` turns
    // into an empty string.
    info.args.push_back({arg.name, module.get_source_segment(arg.first_in(Field::ANNOTATION))});
  }
  return info;
}

ClassInfo describe_class(const Module& module, const Node& node) {
  ClassInfo info{.name = node.name,
                 .line = node.start.line,
                 .end_line = node.end.line,
                 .bases = segments_of(module, node.in(Field::BASES)),
                 .docstring = first_chars(get_docstring(node), MAX_DOCSTRING_CHARS)};
  for (const Node& statement : node.in(Field::BODY)) {
    if (statement.is_function()) info.methods.push_back(statement.name);
    // Names keep the order of the body, and one assigned twice is listed twice.
    for (std::string& name : assigned_names(statement)) info.attributes.push_back(std::move(name));
  }
  return info;
}

}  // namespace

Json ArgInfo::to_dict() const { return {{"name", name}, {"annotation", annotation}}; }

Json FunctionInfo::to_dict() const {
  return {{"name", name},
          {"type", is_async ? "async_function" : "function"},
          {"line", line},
          {"end_line", end_line},
          {"args", to_dicts(args)},
          {"return_type", return_type},
          {"decorators", decorators},
          {"docstring", docstring},
          {"is_method", is_method}};
}

Json ClassInfo::to_dict() const {
  return {{"name", name},           {"line", line},
          {"end_line", end_line},   {"bases", bases},
          {"methods", methods},     {"attributes", attributes},
          {"docstring", docstring}, {"method_count", methods.size()}};
}

Json ImportInfo::to_dict() const {
  Json dict = {{"module", module}};
  // The `name` key is left out for a plain import, while `alias` is written either way.
  if (name) dict["name"] = *name;
  dict["alias"] = alias;
  dict["line"] = line;
  dict["type"] = name ? "from_import" : "import";
  return dict;
}

Json TodoItem::to_dict() const { return {{"line", line}, {"type", type}, {"text", text}}; }

std::vector<FunctionInfo> find_functions(const Module& module) {
  std::vector<FunctionInfo> functions;
  for (const Node& node : module.nodes()) {
    if (node.is_function()) functions.push_back(describe_function(module, node));
  }
  return functions;
}

std::vector<ClassInfo> find_classes(const Module& module) {
  std::vector<ClassInfo> classes;
  for (const Node& node : module.nodes()) {
    if (node.kind == Kind::CLASS_DEF) classes.push_back(describe_class(module, node));
  }
  return classes;
}

std::vector<ImportInfo> find_imports(const Module& module) {
  std::vector<ImportInfo> imports;
  for (const Node& node : module.nodes()) {
    if (node.kind != Kind::IMPORT && node.kind != Kind::IMPORT_FROM) continue;
    for (const Node& alias : node.children) {
      ImportInfo info{.module = alias.name, .alias = alias.text, .line = node.start.line};
      // The imported name was first put into `module`, which is right for `import x` only. For
      // `from os import path as p` the exchange moves "path" on to `name` and puts "os" in its
      // place; the alias stays "p".
      if (node.kind == Kind::IMPORT_FROM) info.name = std::exchange(info.module, node.name);
      imports.push_back(std::move(info));
    }
  }
  return imports;
}

std::vector<TodoItem> find_todos(std::string_view source) {
  constexpr auto MARKERS =
      std::to_array<std::string_view>({"TODO", "FIXME", "HACK", "XXX", "NOTE", "BUG"});
  // A group for each marker tells which one matched, in whatever case it was written.
  const Regex annotation(R"(#\s*(?:()" + join(MARKERS, ")|(") + R"())\b[:\s]*(.*))",
                         {.ignore_case = true});
  std::vector<TodoItem> todos;
  int number = 0;
  for (const std::string_view line : split_lines(source)) {
    ++number;
    // A match has to begin with "#", so a line without one is spared the regex. One search per
    // line means one item per line: a second marker stays in the text of the first.
    const auto match = contains(line, "#") ? annotation.search(line) : std::nullopt;
    if (!match) continue;
    std::size_t marker = 0;
    while (match->groups[marker + 1].empty()) ++marker;
    todos.push_back({.line = number,
                     .type = std::string(MARKERS.at(marker)),
                     .text = std::string(trim(match->groups.back()))});
  }
  return todos;
}

std::vector<std::string> assigned_names(const Node& statement) {
  std::vector<std::string> names;
  if (statement.kind != Kind::ASSIGN) return names;
  // `a = b = 1` has two targets and gives both names, while `a, b = 1, 2` has a single tuple as
  // its target and gives none, as does `self.x = 1`.
  for (const Node& target : statement.in(Field::TARGETS)) {
    if (target.kind == Kind::NAME) names.push_back(target.name);
  }
  return names;
}

}  // namespace tavrel::tessik
