/*
 * Turns Python exceptions into C++ strings and a `SyntaxError` record. The functions build on one
 * another: `traceback_of` falls back on the class name and message when Python's own formatting
 * fails, and `reason_of` picks one of the two.
 */
#include "tavrel/platform/python/exceptions.h"

#include <optional>

namespace tavrel::python {
namespace {

constexpr std::string_view TRACEBACK_HEADER = "Traceback (most recent call last):\n";

std::optional<int> optional_integer(const py::object& value) {
  if (value.is_none()) return std::nullopt;
  return value.cast<int>();
}

}  // namespace

py::object exception_of(const py::error_already_set& error) {
  if (error.trace()) PyException_SetTraceback(error.value().ptr(), error.trace().ptr());
  return error.value();
}

bool is_ordinary(py::handle exception) {
  return PyErr_GivenExceptionMatches(exception.ptr(), PyExc_Exception) != 0;
}

std::string class_name(py::handle exception) {
  // `PyType_GetName` returns a new reference, hence the steal.
  return text_of(py::reinterpret_steal<py::object>(PyType_GetName(Py_TYPE(exception.ptr()))));
}

std::string message_of(py::handle exception) {
  try {
    // This runs the exception's own `__str__`, which may raise.
    return text_of(exception);
  } catch (const py::error_already_set&) {
    return "<exception str() failed>";
  }
}

std::string traceback_of(py::handle exception) {
  std::string text;
  try {
    const py::object format = py::module_::import("traceback").attr("format_exception");
    for (const py::handle part : format(exception)) text += text_of(part);
  } catch (const py::error_already_set&) {
    // Assigned, not appended, so that parts already gathered are dropped. A `ValueError("bad")`
    // gives `ValueError: bad` here, and the header is put before it below.
    text = class_name(exception) + ": " + message_of(exception) + '\n';
  }
  // Python leaves the header out when the exception has passed through no Python frame.
  const bool has_header = text.find(TRACEBACK_HEADER) != std::string::npos;
  return has_header ? text : std::string(TRACEBACK_HEADER) + text;
}

SyntaxError syntax_error_of(py::handle exception) {
  return {.message = text_of(exception.attr("msg")),
          .line = optional_integer(exception.attr("lineno")),
          .offset = optional_integer(exception.attr("offset")),
          .text = message_of(exception)};
}

std::string reason_of(py::handle exception) {
  const std::string message = message_of(exception);
  // `ValueError("bad")` gives `bad`, and `ValueError()` gives `ValueError`.
  return message.empty() ? class_name(exception) : message;
}

}  // namespace tavrel::python
