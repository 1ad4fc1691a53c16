/// Texts, paths and JSON values on their way into and out of Python.
///
/// Everything here needs a `Gil`, and reports failures as `py::error_already_set`.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"

namespace tavrel::python {

namespace py = pybind11;

/// Bytes that are not UTF-8 become U+FFFD, and a surrogate in its three-byte form becomes that lone
/// surrogate, as Python holds the bytes of a file name that are not UTF-8.
py::str to_str(std::string_view text);

/// The `str` by which Python names this path, whatever its bytes.
py::str path_str(const fs::path& path);

/// A text as it is, and any other value as `str` gives it. Always valid UTF-8: a lone surrogate
/// becomes U+FFFD. For what is shown, such as messages; `utf8_of` is for what is kept.
std::string text_of(py::handle value);

/// The bytes of the `str` `text` as `text.encode()` gives them, or the `UnicodeEncodeError` that it
/// raises for a lone surrogate.
std::string utf8_of(py::handle text);

/// Like `text_of`, with nothing lost: a lone surrogate stays, in its three-byte form, which
/// `to_str` takes back. For a text that may name a file.
std::string whole_text_of(py::handle value);

/// `bool(value)`, or the error that it raises.
bool truth_of(py::handle value);

py::object to_python(const Json& value);

/// None, booleans, numbers and texts stay what they are; lists and tuples become arrays; dicts
/// become objects, keyed by the texts of their keys. All else becomes its text, and so do the
/// numbers that JSON cannot carry exactly: integers beyond 64 bits, NaN and the infinities.
///
/// Raises `RecursionError` for a value that contains itself or is nested too deeply to be read
/// back. Texts are taken whole, by `whole_text_of`.
Json to_json(py::handle value);

}  // namespace tavrel::python
