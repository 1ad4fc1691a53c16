#include "tavrel/platform/python/syntax.h"

#include "tavrel/base/errors.h"
#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/exceptions.h"
#include "tavrel/platform/python/interpreter.h"

namespace tavrel::python {

std::string SyntaxError::summary() const {
  return "Syntax error at line " + (line ? std::to_string(*line) : "None") + ": " + message;
}

std::optional<SyntaxError> check_syntax(std::string_view code, std::string_view file_name) {
  const Gil gil;
  try {
    compile(to_str(code), to_str(file_name));
    return std::nullopt;
  } catch (const py::error_already_set& error) {
    if (error.matches(PyExc_SyntaxError)) return syntax_error_of(error.value());
    throw ValueError(reason_of(error.value()));
  }
}

}  // namespace tavrel::python
