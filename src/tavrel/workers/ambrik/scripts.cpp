#include "tavrel/workers/ambrik/scripts.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/exceptions.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/workers/serve.h"

namespace tavrel::ambrik {
namespace {

namespace py = pybind11;

/// A reason not to run, which is reported as it stands and without a traceback.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Stands in for `sys.stdout` or `sys.stderr` while it lives.
class Capture {
 public:
  explicit Capture(const char* stream)
      : _stream(stream), _before(py::reinterpret_borrow<py::object>(PySys_GetObject(stream))) {
    PySys_SetObject(_stream, _buffer.ptr());
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() { PySys_SetObject(_stream, _before.ptr()); }

  [[nodiscard]] std::string text() const { return python::text_of(_buffer.attr("getvalue")()); }
  [[nodiscard]] const py::object& buffer() const { return _buffer; }

 private:
  const char* _stream;
  py::object _before;
  py::object _buffer = py::module_::import("io").attr("StringIO")();
};

Json exception_report(py::handle exception) {
  return failure(python::class_name(exception) + ": " + python::message_of(exception) + '\n' +
                 python::traceback_of(exception));
}

/// The reply to a run: its value, and what it printed, cut to fit.
Json ran(const Capture& output, const Capture& errors, const Json& value) {
  Json result = {{"output", output.text()}, {"errors", errors.text()}, {"return_value", value}};
  workers::fit_result(result, {"output", "errors"});  // What ran may have changed files.
  return workers::reply_with(std::move(result));
}

/// The code asked to end, which ends the code and not the worker. Its status is what `python3`
/// would have ended with: 0 for none, the number given, or 1 for anything else, which Python
/// writes to standard error first.
Json exited(const Capture& output, const Capture& errors, py::handle request) {
  const py::object code = request.attr("code");
  std::string status = "0";
  if (PyLong_Check(code.ptr()) != 0) {
    status = python::text_of(py::module_::import("builtins").attr("int")(code));  // True is 1.
  } else if (!code.is_none()) {
    py::print(code, py::arg("file") = errors.buffer());
    status = "1";
  }
  Json reply = ran(output, errors, nullptr);
  if (status == "0") return reply;
  Json exit_failure = failure("The script exited with status " + status);
  exit_failure["result"] = std::move(reply["result"]);
  return exit_failure;
}

/// Runs `body`, which gives the code's value, with its printing captured.
Json run_captured(const std::function<py::object()>& body) {
  const python::Gil gil;
  try {
    const Capture output("stdout");
    const Capture errors("stderr");
    try {
      return ran(output, errors, python::to_json(body()));
    } catch (py::error_already_set& error) {
      if (!error.matches(PyExc_SystemExit)) throw;
      return exited(output, errors, error.value());
    }
  } catch (py::error_already_set& error) {
    // An interrupt, or any other exception that the code raises, is the code's failure.
    return exception_report(python::exception_of(error));
  } catch (const Refusal& refusal) {
    return failure(error_text(refusal));
  } catch (const FileRefusal& refusal) {
    return failure(error_text(refusal));
  } catch (const std::exception& error) {
    return exception_report(py::handle(PyExc_RuntimeError)(python::to_str(error_text(error))));
  }
}

constexpr std::string_view SCRIPT_NOT_FOUND = "Script not found";

/// The text of the script, read from what was opened.
py::object read_script(const fs::path& file, std::string_view path) {
  const py::bytes bytes(read_bytes(open_given(file, SCRIPT_NOT_FOUND, path), file.native()));
  return bytes.attr("decode")("utf-8-sig");  // Skips a byte-order mark.
}

/// The file to load as a module. Python loads none from a directory.
fs::path find_module(std::string_view path) {
  fs::path file = resolve(path);
  if (std::error_code unreachable; fs::is_directory(file, unreachable)) {
    throw Refusal("Cannot load module from: " + std::string(path));
  }
  open_given(file, SCRIPT_NOT_FOUND, path);
  return file;
}

/// The globals of a main program. `file` is null for code that has none.
py::dict main_namespace(const py::object& file, const py::object& args) {
  const py::dict scope;
  scope["__name__"] = "__main__";
  if (file) scope["__file__"] = file;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["args"] = args;
  return scope;
}

bool is_callable(py::handle value) { return PyCallable_Check(value.ptr()) != 0; }

std::string public_callables(py::handle module) {
  py::list names;
  for (const py::handle name : py::module_::import("builtins").attr("dir")(module)) {
    const bool is_public = !python::text_of(name).starts_with('_');
    if (is_public && is_callable(py::getattr(module, name, py::none()))) names.append(name);
  }
  return python::text_of(names);
}

py::object find_function(py::handle module, const std::string& name) {
  py::object function = py::getattr(module, python::to_str(name), py::none());
  if (!py::bool_(function)) {
    throw Refusal("Function '" + name + "' not found. Available: " + public_callables(module));
  }
  if (!is_callable(function)) throw Refusal("'" + name + "' is not callable");
  return function;
}

}  // namespace

Json run_script(std::string_view path, const Json& args) {
  return run_captured([&] {
    const fs::path file = resolve(path);
    const py::object source = read_script(file, path);
    const py::str file_name = python::path_str(file);
    const py::object arguments = python::to_python(args);
    const py::dict scope = main_namespace(file_name, arguments);
    python::execute(python::compile(source, file_name), scope);

    const py::object main = scope.attr("get")("main");
    if (!is_callable(main)) return scope.attr("get")("result");
    return args.empty() ? main() : main(arguments);
  });
}

Json run_inline(std::string_view code, const Json& args) {
  return run_captured([&] {
    const py::dict scope = main_namespace({}, python::to_python(args));
    python::execute(python::compile(python::to_str(code), python::to_str("<inline>")), scope);
    return scope.attr("get")("result");
  });
}

Json run_function(std::string_view path, std::string_view function_name, const Json& args) {
  return run_captured([&] {
    const auto module = python::make_module("custom_module", find_module(path));
    if (!module) throw Refusal("Cannot load module from: " + std::string(path));
    python::run_module(*module);
    return find_function(*module, std::string(function_name))(**python::to_python(args));
  });
}

Json validate_script(std::string_view code) {
  const auto error = python::check_syntax(code, "<validation>");
  if (!error) return workers::reply_with({{"valid", true}, {"message", "Script is valid Python"}});
  return workers::reply_with({{"valid", false},
                              {"message", error->summary()},
                              {"line", error->line},
                              {"offset", error->offset}});
}

}  // namespace tavrel::ambrik
