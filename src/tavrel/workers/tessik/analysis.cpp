/*
 * Turns one parsed module into counts, lists and JSON. `full_analysis` parses the file once and
 * hands the same `Module` to `summarize_file` and to the extractors of symbols and calls, so their
 * line numbers speak of one text. The records own their strings and so outlive the module, which
 * ends with that call. The mean complexity and the number of code lines are worked out only when
 * `to_dict` is called.
 */
#include "tavrel/workers/tessik/analysis.h"

#include <algorithm>

#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/tessik/parser.h"

namespace tavrel::tessik {
namespace {

constexpr std::size_t MAX_MODULE_DOCSTRING_CHARS = 300;
constexpr std::size_t TOP_IMPORTS = 10;

// A line adds to at most one of `blank` and `comment`, since an empty rest cannot begin with "#",
// so the subtraction behind `code_lines` cannot go below zero. `x = 1  # why` adds to neither and
// so counts as code.
LineCounts count_lines(std::string_view source) {
  LineCounts counts;
  for (const std::string_view line : split_lines(source)) {
    const std::string_view content = trim_start(line);
    ++counts.total;
    if (content.empty()) ++counts.blank;
    if (content.starts_with('#')) ++counts.comment;
  }
  return counts;
}

Json mean_complexity(const std::vector<ComplexityEntry>& entries) {
  // Without functions there is nothing to divide by, and the mean is a plain 0. Entries of 1 and 2
  // give 3 / 2 = 1.5.
  if (entries.empty()) return 0;
  double sum = 0;
  for (const ComplexityEntry& entry : entries) sum += entry.complexity;
  return round_to(sum / static_cast<double>(entries.size()), 1);
}

}  // namespace

Json FileSummary::to_dict() const {
  Json function_list = Json::array();
  for (const FunctionInfo& function : functions) {
    function_list.push_back(Symbol{function.name, function.line}.to_dict());
  }
  Json class_list = Json::array();
  for (const ClassInfo& info : classes) {
    class_list.push_back(
        {{"name", info.name}, {"line", info.line}, {"methods", info.methods.size()}});
  }
  Json top_imports = Json::array();
  // Takes the first imports in tree order, not the most used, and keeps repeats: `from a import b,
  // c` fills two places with `a`. The `min` is needed because `first` must not be asked for more
  // than the span holds.
  for (const ImportInfo& info : std::span(imports).first(std::min(imports.size(), TOP_IMPORTS))) {
    top_imports.push_back(info.module);
  }
  return {{"path", path},
          {"total_lines", lines.total},
          {"code_lines", lines.total - lines.comment - lines.blank},
          {"comment_lines", lines.comment},
          {"blank_lines", lines.blank},
          {"module_docstring", module_docstring},
          {"function_count", functions.size()},
          {"class_count", classes.size()},
          {"import_count", imports.size()},
          {"todo_count", todos.size()},
          {"avg_complexity", mean_complexity(complexity)},
          {"functions", std::move(function_list)},
          {"classes", std::move(class_list)},
          {"top_imports", std::move(top_imports)}};
}

Json FullAnalysis::to_dict() const {
  return {{"summary", summary.to_dict()},         {"functions", to_dicts(summary.functions)},
          {"classes", to_dicts(summary.classes)}, {"imports", to_dicts(summary.imports)},
          {"todos", to_dicts(summary.todos)},     {"complexity", to_dicts(summary.complexity)},
          {"symbols", symbols.to_dict()},         {"call_graph", call_graph.to_dict()}};
}

// `path` is only a label here; what is counted comes from `module`.
FileSummary summarize_file(std::string_view path, const Module& module) {
  return {.path = std::string(path),
          .lines = count_lines(module.source()),
          .module_docstring = first_chars(get_docstring(module.root()), MAX_MODULE_DOCSTRING_CHARS),
          .functions = find_functions(module),
          .classes = find_classes(module),
          .imports = find_imports(module),
          .todos = find_todos(module.source()),
          .complexity = calculate_complexity(module)};
}

FullAnalysis full_analysis(std::string_view path) {
  const Module module = parse_file(path);
  return {.summary = summarize_file(path, module),
          .symbols = extract_symbols(module),
          .call_graph = build_call_graph(module)};
}

}  // namespace tavrel::tessik
