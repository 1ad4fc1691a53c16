#include "tavrel/base/unicode.h"
#include "tavrel/platform/python/asyncio.h"
#include "tavrel/skills/skarn/bindings.h"

namespace tavrel::skarn {
namespace {

using namespace py::literals;
using python::to_coroutine;
using Self = const std::shared_ptr<SkillPage>&;

/// Takes a text or a `pathlib` path.
fs::path path_of(const py::object& path) {
  return to_path(name_text(py::module_::import("os").attr("fsencode")(path).cast<std::string>()));
}

py::object screenshot(Self self, const py::object& path) {
  return to_coroutine(
      self, self->screenshot(path.is_none() ? std::nullopt : std::optional(path_of(path))),
      [](const std::string& image) { return py::bytes(image); });
}

}  // namespace

void bind_page(const py::module_& module) {
  py::class_<SkillPage, std::shared_ptr<SkillPage>> type(module, "Page");
  type.def_property_readonly("url", [](Self self) { return self->url(); });
  type.def("title", [](Self self) { return to_coroutine(self, self->title()); });
  type.def(
      "goto",
      [](Self self, const Text& url, const Text& wait_until, BrowserTimeout timeout) {
        return to_coroutine(self, self->goto_(url, wait_until, timeout));
      },
      "url"_a, py::kw_only(), "wait_until"_a = "load", "timeout"_a = py::none());
  type.def(
      "click",
      [](Self self, const Text& selector, BrowserTimeout timeout) {
        return to_coroutine(self, self->click(selector, timeout));
      },
      "selector"_a, py::kw_only(), "timeout"_a = py::none());
  type.def(
      "fill",
      [](Self self, const Text& selector, const Text& value, BrowserTimeout timeout) {
        return to_coroutine(self, self->fill(selector, value, timeout));
      },
      "selector"_a, "value"_a, py::kw_only(), "timeout"_a = py::none());
  type.def("fill", refuse_discreetly("fill(selector, value, *, timeout=None)"));
  type.def(
      "evaluate",
      [](Self self, const Text& expression) {
        return to_coroutine(self, self->evaluate(expression), python::to_python);
      },
      "expression"_a);
  type.def(
      "wait_for_selector",
      [](Self self, const Text& selector, BrowserTimeout timeout) {
        return to_coroutine(self, self->wait_for_selector(selector, timeout));
      },
      "selector"_a, py::kw_only(), "timeout"_a = py::none());
  type.def("screenshot", screenshot, py::kw_only(), "path"_a = py::none());
  type.def(
      "set_input_files",
      [](Self self, const Text& selector, const py::object& files) {
        return to_coroutine(self, self->set_input_files(selector, path_of(files)));
      },
      "selector"_a, "files"_a);
  type.def("close", [](Self self) { return to_coroutine(self, self->close()); });
}

}  // namespace tavrel::skarn
