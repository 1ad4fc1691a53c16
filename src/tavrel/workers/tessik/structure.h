/// How a Python module hangs together: the complexity of its functions, its top-level names, and
/// who calls what.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/workers/tessik/tree.h"

namespace tavrel::tessik {

struct ComplexityEntry {
  std::string name;
  int line = 0;
  int complexity = 1;  ///< One more than its decisions, those of nested functions included.

  /// "A" up to 5, "B" up to 10, "C" up to 20, and "F" beyond.
  [[nodiscard]] std::string_view rating() const;
  [[nodiscard]] Json to_dict() const;
};

struct Symbol {
  std::string name;
  int line = 0;

  [[nodiscard]] Json to_dict() const;
};

struct SymbolTable {
  std::vector<Symbol> functions;
  std::vector<Symbol> classes;
  std::vector<Symbol> variables;
  std::vector<Symbol> constants;  ///< Those whose names are in capitals.

  [[nodiscard]] Json to_dict() const;
};

struct CallGraph {
  /// Each function name, with the bare names that it calls: `os.path.join()` counts as `join`.
  std::vector<std::pair<std::string, std::set<std::string>>> calls;

  [[nodiscard]] Json to_dict() const;
};

/// One entry for each function at any depth, breadth first.
std::vector<ComplexityEntry> calculate_complexity(const Module& module);

/// Looks at the module's own statements only, not into blocks.
SymbolTable extract_symbols(const Module& module);

/// Functions of one name share an entry: the place of the first, with the calls of the last.
CallGraph build_call_graph(const Module& module);

}  // namespace tavrel::tessik
