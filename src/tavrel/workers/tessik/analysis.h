/// Every analysis of one Python module together, and the short summary of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/workers/tessik/definitions.h"
#include "tavrel/workers/tessik/structure.h"

namespace tavrel::tessik {

/// Each line is judged alone: one inside a string that begins with "#" is a comment.
struct LineCounts {
  std::size_t total = 0;
  std::size_t comment = 0;
  std::size_t blank = 0;
};

struct FileSummary {
  std::string path;  ///< As the caller gave it.
  LineCounts lines;
  std::string module_docstring;
  std::vector<FunctionInfo> functions;
  std::vector<ClassInfo> classes;
  std::vector<ImportInfo> imports;
  std::vector<TodoItem> todos;
  std::vector<ComplexityEntry> complexity;

  /// Gives only counts, names and lines of the lists.
  [[nodiscard]] Json to_dict() const;
};

struct FullAnalysis {
  FileSummary summary;
  SymbolTable symbols;
  CallGraph call_graph;

  /// Gives the summary, and then its lists in full.
  [[nodiscard]] Json to_dict() const;
};

FileSummary summarize_file(std::string_view path, const Module& module);

/// Throws as `parse_file` does.
FullAnalysis full_analysis(std::string_view path);

}  // namespace tavrel::tessik
