/// Checks that a text is valid Python, without running any of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::python {

struct SyntaxError {
  std::string message;        ///< "invalid syntax"
  std::optional<int> line;    ///< From 1.
  std::optional<int> offset;  ///< The column, from 1.
  std::string text;           ///< As Python puts it: "invalid syntax (tool.py, line 3)".

  /// "Syntax error at line 3: invalid syntax"
  [[nodiscard]] std::string summary() const;
};

/// Compiles `code` as a module called `file_name`, starting the interpreter if need be.
///
/// Throws `ValueError` when the compiler gives up for another reason, such as very deep nesting.
std::optional<SyntaxError> check_syntax(std::string_view code, std::string_view file_name);

}  // namespace tavrel::python
