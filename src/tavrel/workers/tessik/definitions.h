/// What a Python module declares: its functions, classes and imports, and its TODO-like comments.
///
/// Definitions and imports come breadth first: the top level, then what lies one level deeper.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/workers/tessik/tree.h"

namespace tavrel::tessik {

struct ArgInfo {
  std::string name;
  std::string annotation;

  [[nodiscard]] Json to_dict() const;
};

struct FunctionInfo {
  std::string name;
  bool is_async = false;
  int line = 0;  ///< Of the `def`, not of a decorator.
  int end_line = 0;
  std::vector<ArgInfo> args;  ///< Only those that can be passed both by position and by name.
  std::string return_type;
  std::vector<std::string> decorators;
  std::string docstring;
  bool is_method = false;  ///< It stands directly in the body of a class.

  [[nodiscard]] Json to_dict() const;
};

struct ClassInfo {
  std::string name;
  int line = 0;
  int end_line = 0;
  std::vector<std::string> bases;
  std::vector<std::string> methods;
  std::vector<std::string> attributes;  ///< The names that plain assignments in its body set.
  std::string docstring;

  [[nodiscard]] Json to_dict() const;
};

struct ImportInfo {
  std::string module;               ///< Without the dots of a relative import.
  std::optional<std::string> name;  ///< Only for `from <module> import <name>`.
  std::optional<std::string> alias;
  int line = 0;

  [[nodiscard]] Json to_dict() const;
};

struct TodoItem {
  int line = 0;
  std::string type;  ///< TODO, FIXME, HACK, XXX, NOTE or BUG.
  std::string text;

  [[nodiscard]] Json to_dict() const;
};

std::vector<FunctionInfo> find_functions(const Module& module);
std::vector<ClassInfo> find_classes(const Module& module);
std::vector<ImportInfo> find_imports(const Module& module);

/// Reads the text alone, so it also finds a marker inside a string.
std::vector<TodoItem> find_todos(std::string_view source);

/// The plain names that `statement` sets, if it is a plain assignment.
std::vector<std::string> assigned_names(const Node& statement);

template <typename Record>
Json to_dicts(const std::vector<Record>& records) {
  Json dicts = Json::array();
  for (const Record& record : records) dicts.push_back(record.to_dict());
  return dicts;
}

}  // namespace tavrel::tessik
