#include "tavrel/skills/skarn/script.h"

#include <pybind11/pybind11.h>

#include "tavrel/base/paths.h"

namespace tavrel::skarn {
namespace {

namespace py = pybind11;

void allow_imports_beside(const fs::path& script) {
  const std::string directory = script.has_parent_path() ? script.parent_path().string() : ".";
  const py::object search_path = py::module_::import("sys").attr("path");
  if (!search_path.contains(directory)) search_path.attr("insert")(0, directory);
}

void execute(const py::object& loader, const py::object& module) {
  if (!py::hasattr(loader, "source_to_code")) {
    loader.attr("exec_module")(module);
    return;
  }
  // Not through the byte-code cache, which misses an edit that keeps the size and the second.
  const py::object path = loader.attr("path");
  const py::object code = loader.attr("source_to_code")(loader.attr("get_data")(path), path);
  py::module_::import("builtins").attr("exec")(code, module.attr("__dict__"));
}

}  // namespace

std::variant<py::object, Refusal> load_script(const std::string& skill_name,
                                              const std::string& path) {
  const py::module_ importer = py::module_::import("importlib.util");
  const py::object spec =
      importer.attr("spec_from_file_location")("tavrel_skill_" + skill_name, path);
  if (spec.is_none() || spec.attr("loader").is_none()) {
    return Refusal{"Failed to load module from " + path};
  }

  const py::object module = importer.attr("module_from_spec")(spec);
  allow_imports_beside(path);
  execute(spec.attr("loader"), module);

  if (!py::hasattr(module, "run")) {
    return Refusal{"Skill must define 'async def run(ctx, params) -> dict'"};
  }
  py::object entry = module.attr("run");
  if (!py::module_::import("asyncio").attr("iscoroutinefunction")(entry).cast<bool>()) {
    return Refusal{"run() must be an async function (async def run(ctx, params))"};
  }
  return entry;
}

}  // namespace tavrel::skarn
