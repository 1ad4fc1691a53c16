/*
 * Derives complexity, top-level symbols and a call graph from a module's tree. Complexity and
 * calls are gathered by walking the whole subtree of each function, so what a nested function does
 * counts for itself and again for the functions around it. Symbols come from the root's direct
 * children alone.
 */
#include "tavrel/workers/tessik/structure.h"

#include <unordered_map>

#include "tavrel/base/text.h"
#include "tavrel/workers/tessik/definitions.h"

namespace tavrel::tessik {
namespace {

// Python folds `a and b and c` into one node with three values, which makes 3 - 1 = 2 decisions.
// `a and b or c` is two nodes of two values, again 2.
int decisions_in(const Node& node) {
  if (node.kind == Kind::BOOL_OP) return static_cast<int>(node.in(Field::VALUES).size()) - 1;
  return node.kind == Kind::BRANCH ? 1 : 0;
}

std::set<std::string> names_called_by(const Node& function) {
  std::set<std::string> names;
  for (const Node* node : walk(function)) {
    const bool is_named = node->kind == Kind::NAME || node->kind == Kind::ATTRIBUTE;
    // The field tells that the node is what a call calls, not a mere mention. A callee that is
    // itself an expression has no name to record: `f()()` gives only `f`, and `table[0]()` gives
    // nothing.
    if (node->field == Field::FUNC && is_named) names.insert(node->name);
  }
  return names;
}

}  // namespace

std::string_view ComplexityEntry::rating() const {
  if (complexity <= 5) return "A";
  if (complexity <= 10) return "B";
  return complexity <= 20 ? "C" : "F";
}

Json ComplexityEntry::to_dict() const {
  return {{"name", name}, {"line", line}, {"complexity", complexity}, {"rating", rating()}};
}

Json Symbol::to_dict() const { return {{"name", name}, {"line", line}}; }

Json SymbolTable::to_dict() const {
  return {{"functions", to_dicts(functions)},
          {"classes", to_dicts(classes)},
          {"variables", to_dicts(variables)},
          {"constants", to_dicts(constants)}};
}

// The names become the keys of one object, so they must be unique, which `build_call_graph` sees
// to.
Json CallGraph::to_dict() const { return Json::object_t(calls.begin(), calls.end()); }

std::vector<ComplexityEntry> calculate_complexity(const Module& module) {
  std::vector<ComplexityEntry> entries;
  for (const Node& function : module.nodes()) {
    if (!function.is_function()) continue;
    ComplexityEntry entry{.name = function.name, .line = function.start.line};
    // The entry starts at 1, so a function with one branch whose test is `a and b` ends at 1 + 1 +
    // 1 = 3.
    for (const Node* node : walk(function)) entry.complexity += decisions_in(*node);
    entries.push_back(std::move(entry));
  }
  return entries;
}

SymbolTable extract_symbols(const Module& module) {
  SymbolTable table;
  for (const Node& statement : module.root().children) {
    const int line = statement.start.line;
    if (statement.is_function()) table.functions.push_back({statement.name, line});
    if (statement.kind == Kind::CLASS_DEF) table.classes.push_back({statement.name, line});
    for (const std::string& name : assigned_names(statement)) {
      (is_upper(name) ? table.constants : table.variables).push_back({name, line});
    }
  }
  return table;
}

CallGraph build_call_graph(const Module& module) {
  CallGraph graph;
  // Maps a name to its index in `graph.calls`; an index stays valid when that vector grows. The
  // keys are views of names that the module's nodes own.
  std::unordered_map<std::string_view, std::size_t> places;
  for (const Node& function : module.nodes()) {
    if (!function.is_function()) continue;
    const auto [place, is_new] = places.try_emplace(function.name, graph.calls.size());
    if (is_new) graph.calls.push_back({function.name, {}});
    // Replaces the set instead of adding to it. Methods of different classes meet here too: with
    // two classes that each define `run`, only the calls of the later one remain.
    graph.calls[place->second].second = names_called_by(function);
  }
  return graph;
}

}  // namespace tavrel::tessik
