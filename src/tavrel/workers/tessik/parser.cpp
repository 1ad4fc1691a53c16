/*
 * Turns a file into normalized text and lets CPython build its syntax tree, which `with_tree`
 * lends to a callback. `parse_file` copies the tree into a `Module`, and `dump_file` renders it as
 * text. The Python objects live only while the callback runs under the interpreter's lock, so a
 * callback must return plain C++ data.
 */
#include "tavrel/workers/tessik/parser.h"

#include <utility>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/exceptions.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/workers/tessik/tree_reader.h"

namespace tavrel::tessik {
namespace {

namespace py = pybind11;

// The byte-order mark goes first, while the text is still raw bytes. The result is both compiled
// and kept in the `Module`, so the positions that Python reports fit the stored text.
std::string read_source(const Descriptor& file, const fs::path& path) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  std::string bytes = read_bytes(file, path.native());
  if (bytes.starts_with(BYTE_ORDER_MARK)) bytes.erase(0, BYTE_ORDER_MARK.size());
  return normalize_newlines(decode_lossy(std::move(bytes)));
}

/// Gives what `use(source, tree)` gives, where `tree` is Python's tree of the file.
template <typename Use>
auto with_tree(std::string_view path, Use use) {
  const fs::path file = resolve(path);
  std::string source = read_source(open_given(file, "File not found", path), file);

  python::start(python::Startup::BARE);
  const python::Gil gil;
  PyGC_Disable();  // A tree has no cycles, and looking for them is a good part of parsing.
  try {
    // With this flag the compiler stops at the syntax tree and makes no code that could be run.
    const py::object tree =
        python::compile(python::to_str(source), python::path_str(file), PyCF_ONLY_AST);
    return use(std::move(source), tree);
  } catch (const py::error_already_set& error) {
    // The lock is declared outside the `try`, so it is still held while the Python error is read.
    // Errors other than syntax errors also leave as a `ValueError`, with their reason as its text.
    throw ValueError(error.matches(PyExc_SyntaxError)
                         ? python::syntax_error_of(error.value()).summary()
                         : python::reason_of(error.value()));
  }
}

}  // namespace

Module parse_file(std::string_view path) {
  return with_tree(path, [](std::string source, py::handle tree) {
    return Module(std::move(source), read_tree(tree));
  });
}

std::string dump_file(std::string_view path) {
  return with_tree(path, [](const std::string& /*source*/, py::handle tree) {
    return python::text_of(py::module_::import("ast").attr("dump")(tree, py::arg("indent") = 2));
  });
}

}  // namespace tavrel::tessik
