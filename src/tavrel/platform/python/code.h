/// Compiling and running Python source, and loading a file as a module.
///
/// Everything here needs a `Gil`, and reports failures as `py::error_already_set`.
#pragma once

#include <optional>
#include <string_view>

#include "tavrel/platform/python/values.h"

namespace tavrel::python {

/// The code object of `source` as a whole module. `flags` are those of Python's `compile`.
py::object compile(py::handle source, py::handle file_name, int flags = 0);

/// Runs a code object with `scope` as both its global and its local names.
void execute(py::handle code, py::handle scope);

/// A new module for the file, whose top level has not run yet and which is not in `sys.modules`.
/// Nothing when Python would not load a file of that name.
std::optional<py::object> make_module(std::string_view name, const fs::path& path);

/// Runs the top level of a module from `make_module`, from the source as it is now. A source that
/// is no regular file is refused with a `FileRefusal`.
///
/// Python's bytecode cache is neither read nor written: it would miss an edit that keeps the file's
/// size and is made within the same second. For as long as it runs, a module whose name is free is
/// in `sys.modules`, where `@dataclass` and the like look for it.
void run_module(py::handle module);

}  // namespace tavrel::python
