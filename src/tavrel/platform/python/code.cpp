#include "tavrel/platform/python/code.h"

#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::python {
namespace {

// `importlib.util` and `importlib.machinery` only pass on what these two hold. They are loaded
// already, whereas importing those would lengthen a worker's life by a quarter.
constexpr const char* IMPORT_CORE = "_frozen_importlib";
constexpr const char* IMPORT_FILES = "_frozen_importlib_external";

py::object imported(const char* module, const char* name) {
  return py::module_::import(module).attr(name);
}

}  // namespace

py::object compile(py::handle source, py::handle file_name, int flags) {
  return imported("builtins", "compile")(source, file_name, "exec", flags, /*dont_inherit=*/true);
}

void execute(py::handle code, py::handle scope) { imported("builtins", "exec")(code, scope); }

std::optional<py::object> make_module(std::string_view name, const fs::path& path) {
  const py::object spec =
      imported(IMPORT_FILES, "spec_from_file_location")(to_str(name), path_str(path));
  if (spec.is_none() || spec.attr("loader").is_none()) return std::nullopt;
  return imported(IMPORT_CORE, "module_from_spec")(spec);
}

void run_module(py::handle module) {
  const py::dict loaded = imported("sys", "modules");
  const py::object name = module.attr("__name__");
  const bool lent = loaded.attr("setdefault")(name, module).is(module);
  const ScopeExit withdraw([&] {
    if (lent && PyDict_DelItem(loaded.ptr(), name.ptr()) != 0) PyErr_Clear();
  });

  const py::object loader = module.attr("__loader__");
  if (!py::isinstance(loader, imported(IMPORT_FILES, "SourceFileLoader"))) {
    loader.attr("exec_module")(module);
    return;
  }
  // Read as every file of ours is, so that a pipe put in its place is refused rather than waited
  // on.
  const py::object path = loader.attr("path");
  const auto file = imported("os", "fsencode")(path).cast<std::string>();
  const py::bytes source(read_bytes(fs::path(file)));
  execute(compile(source, path), module.attr("__dict__"));
}

}  // namespace tavrel::python
