#include "tavrel/skills/skarn/word_document.h"

#include <pybind11/pybind11.h>

#include "tavrel/base/text.h"
#include "tavrel/platform/python/interpreter.h"

namespace tavrel::skarn {

namespace py = pybind11;

std::optional<std::string> word_document(std::string_view title, std::string_view content) {
  const python::Gil gil;
  py::module_ docx;
  try {
    docx = py::module_::import("docx");
  } catch (const py::error_already_set& error) {
    if (!error.matches(PyExc_ImportError)) throw;
    return std::nullopt;
  }

  const py::object document = docx.attr("Document")();
  document.attr("add_heading")(title, 0);
  for (const std::string_view block : split(content, "\n\n")) {
    if (!trim(block).empty()) document.attr("add_paragraph")(trim(block));
  }
  const py::object bytes = py::module_::import("io").attr("BytesIO")();
  document.attr("save")(bytes);
  return bytes.attr("getvalue")().cast<std::string>();
}

}  // namespace tavrel::skarn
