#include "tavrel/skills/skarn/script.h"

#include <pybind11/pybind11.h>

#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/exceptions.h"
#include "tavrel/skills/skarn/places.h"

namespace tavrel::skarn {
namespace {

namespace py = pybind11;

void allow_imports_beside(const fs::path& script) {
  const py::str directory = python::path_str(script.has_parent_path() ? script.parent_path() : ".");
  const py::object search_path = py::module_::import("sys").attr("path");
  if (!search_path.contains(directory)) search_path.attr("insert")(0, directory);
}

}  // namespace

std::variant<py::object, Refusal> load_script(py::handle module, const fs::path& path) {
  allow_imports_beside(path);
  python::run_module(module);

  if (!py::hasattr(module, "run")) {
    return Refusal{"Skill must define 'async def run(ctx, params) -> dict'"};
  }
  py::object entry = module.attr("run");
  if (!py::module_::import("asyncio").attr("iscoroutinefunction")(entry).cast<bool>()) {
    return Refusal{"run() must be an async function (async def run(ctx, params))"};
  }
  return entry;
}

void flush_open_files(py::handle module) {
  // A copy, since other threads run during a flush.
  const auto names = py::reinterpret_steal<py::dict>(PyDict_Copy(PyModule_GetDict(module.ptr())));
  for (const auto [name, value] : names) {
    try {
      const bool is_open_file = py::isinstance(value, py::module_::import("io").attr("IOBase")) &&
                                !py::bool_(value.attr("closed"));
      if (is_open_file && py::bool_(value.attr("writable")())) value.attr("flush")();
    } catch (const py::error_already_set& error) {
      LOG.warning("Failed to flush a file left open: {}", python::reason_of(error.value()));
    }
  }
}

}  // namespace tavrel::skarn
