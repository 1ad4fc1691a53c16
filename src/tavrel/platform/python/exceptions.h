/// What a Python exception has to say, as texts. Everything here needs a `Gil`.
#pragma once

#include <string>

#include "tavrel/platform/python/syntax.h"
#include "tavrel/platform/python/values.h"

namespace tavrel::python {

/// The exception object of `error`, with its traceback attached.
py::object exception_of(const py::error_already_set& error);

/// Whether it is an `Exception`, as opposed to a request to exit, an interrupt or a cancellation.
bool is_ordinary(py::handle exception);

/// These three raise nothing, whatever a script has done to the exception or the interpreter.
std::string class_name(py::handle exception);
std::string message_of(py::handle exception);

/// The standard text, from "Traceback (most recent call last):" to a last line feed.
std::string traceback_of(py::handle exception);

/// `exception` must be a `SyntaxError`.
SyntaxError syntax_error_of(py::handle exception);

/// The message, or the class name where the message is empty.
std::string reason_of(py::handle exception);

}  // namespace tavrel::python
