#include "tavrel/skills/skarn/bindings.h"

#include <system_error>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/python/asyncio.h"
#include "tavrel/skills/skarn/runner.h"
#include "tavrel/skills/skarn/state.h"

namespace tavrel::skarn {
namespace {

using namespace py::literals;
using python::path_str;
using python::to_coroutine;
using python::to_python;
using python::to_str;
using Self = const std::shared_ptr<TavrelContext>&;
using ContextClass = py::class_<TavrelContext, std::shared_ptr<TavrelContext>>;

constexpr std::size_t LOGGED_REPLY_CHARS = 200;

/// Gives our errors the classes that a Python programmer would catch.
void translate(std::exception_ptr thrown) {
  const auto raise = [](py::handle type, const auto&... arguments) {
    const py::object error = type(arguments...);
    PyErr_SetObject(py::type::handle_of(error).ptr(), error.ptr());
  };
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const std::system_error& error) {
    raise(PyExc_OSError, error.code().value(), to_str(error.what()));
  } catch (const TypeError& error) {
    raise(PyExc_TypeError, to_str(error_text(error)));
  } catch (const ValueError& error) {
    raise(PyExc_ValueError, to_str(error_text(error)));
  } catch (const TimeoutError& error) {
    raise(PyExc_TimeoutError, to_str(error_text(error)));
  } catch (const WithWholeText<std::runtime_error>& error) {
    raise(PyExc_RuntimeError, to_str(error_text(error)));
  } catch (const Cancelled&) {
    raise(py::module_::import("asyncio").attr("CancelledError"));
  }
}

py::object parse_reply(TavrelContext& context, const std::string& reply) {
  const std::string_view text = json_part(reply);
  py::object value;
  try {
    value = py::module_::import("json").attr("loads")(to_str(text));
  } catch (const py::error_already_set& error) {
    if (!error.matches(PyExc_ValueError)) throw;
    context.log("Failed to parse LLM response as JSON: " + first_chars(text, LOGGED_REPLY_CHARS));
    return py::dict("raw_response"_a = to_str(reply), "parse_error"_a = true);
  }
  if (value.is_none() || py::isinstance<py::dict>(value)) return value;
  throw py::type_error(std::string("Expected dict, got ") + Py_TYPE(value.ptr())->tp_name);
}

void bind_log_and_state(ContextClass& type) {
  type.def_property_readonly("skill_name", &TavrelContext::skill_name);
  type.def("log", [](Self self, const Text& message) { self->log(message); }, "message"_a);
  type.def("get_logs", [](Self self) { return to_python(self->get_logs()); });
  type.def(
      "save_state",
      [](Self self, const Text& key, const py::object& value) {
        save_state(self->state_file(), key, value);
      },
      "key"_a, "value"_a);
  type.def(
      "load_state",
      [](Self self, const Text& key, const py::object& fallback) {
        return load_full_state(self->state_file()).attr("get")(to_str(key), fallback);
      },
      "key"_a, "default"_a = py::none());
  type.def("_load_full_state", [](Self self) { return load_full_state(self->state_file()); });
  type.def("clear_state", [](Self self) { clear_state(self->state_file()); });
  type.def("cleanup", [](Self self) { return to_coroutine(self, self->cleanup()); });
}

void bind_model(ContextClass& type) {
  type.def_static("_create_llm_client", &TavrelContext::create_llm_client);
  type.def(
      "llm_ask",
      [](Self self, const Text& prompt, const Text& system) {
        return to_coroutine(self, self->llm_ask(prompt, system));
      },
      "prompt"_a, "system"_a = "");
  type.def(
      "llm_json",
      [](Self self, const Text& prompt, const Text& system) {
        return to_coroutine(self, self->llm_ask(prompt, system),
                            [self](const std::string& reply) { return parse_reply(*self, reply); });
      },
      "prompt"_a, "system"_a = "");
}

void bind_browser(ContextClass& type) {
  type.def("browser_open", [](Self self) { return to_coroutine(self, self->browser_open()); });
  type.def(
      "browser_navigate",
      [](Self self, const Text& url, const Text& wait_until) {
        return to_coroutine(self, self->browser_navigate(url, wait_until));
      },
      "url"_a, "wait_until"_a = "domcontentloaded");
  type.def(
      "browser_click",
      [](Self self, const Text& selector, BrowserTimeout timeout) {
        return to_coroutine(self, self->browser_click(selector, timeout));
      },
      "selector"_a, "timeout"_a = 5000.0);
  type.def(
      "browser_type",
      [](Self self, const Text& selector, const Text& text, BrowserTimeout timeout) {
        return to_coroutine(self, self->browser_type(selector, text, timeout));
      },
      "selector"_a, "text"_a, "timeout"_a = 5000.0);
  type.def("browser_type", refuse_discreetly("browser_type(selector, text, timeout=5000.0)"));
  type.def(
      "browser_evaluate",
      [](Self self, const Text& js) {
        return to_coroutine(self, self->browser_evaluate(js), to_python);
      },
      "js"_a);
  type.def("browser_get_text",
           [](Self self) { return to_coroutine(self, self->browser_get_text(), to_python); });
  type.def(
      "browser_wait",
      [](Self self, const Text& selector, BrowserTimeout timeout) {
        return to_coroutine(self, self->browser_wait(selector, timeout));
      },
      "selector"_a, "timeout"_a = 10000.0);
  type.def(
      "browser_screenshot",
      [](Self self, const PathText& name) {
        return to_coroutine(self, self->browser_screenshot(name), path_str);
      },
      "name"_a = "screenshot");
  type.def(
      "browser_upload",
      [](Self self, const Text& selector, const PathText& file_path) {
        return to_coroutine(self, self->browser_upload(selector, file_path));
      },
      "selector"_a, "file_path"_a);
  type.def("browser_save_session",
           [](Self self) { return to_coroutine(self, self->browser_save_session()); });
  type.def("browser_close", [](Self self) { return to_coroutine(self, self->browser_close()); });
}

void bind_files_and_shell(ContextClass& type) {
  type.def(
      "write_file",
      [](Self self, const PathText& path, const Text& content) {
        return path_str(self->write_file(path, content));
      },
      "path"_a, "content"_a);
  type.def(
      "read_file", [](Self self, const PathText& path) { return self->read_file(path); }, "path"_a);
  type.def(
      "create_document",
      [](Self self, const Text& title, const Text& content, const Text& format,
         const PathText& name) {
        return path_str(self->create_document(title, content, format, name));
      },
      "title"_a, "content"_a, "format"_a = "txt", "filename"_a = "");
  type.def(
      "shell",
      [](Self self, const Text& command, double timeout) {
        return to_coroutine(self, self->shell(command, Seconds(timeout)));
      },
      "command"_a, "timeout"_a = 30.0);
}

constexpr const char* MODULE_NAME = "tavrel.skills.skarn";

void define_module() {
  const py::module_ module = py::module_::import("types").attr("ModuleType")(MODULE_NAME);
  py::module_::import("sys").attr("modules")[MODULE_NAME] = module;
  py::register_exception_translator(translate);

  bind_page(module);
  const py::class_<ModelClient, std::shared_ptr<ModelClient>> client(module, "ModelClient");
  ContextClass type(module, "TavrelContext", py::dynamic_attr());
  type.def(py::init<const Text&, std::shared_ptr<ModelClient>, const Text&>(), "skill_name"_a,
           "llm_client"_a = py::none(), "llm_model"_a = DEFAULT_LLM_MODEL);
  bind_log_and_state(type);
  bind_model(type);
  bind_browser(type);
  bind_files_and_shell(type);
}

}  // namespace

py::module_ bound_module() {
  static std::once_flag defined;
  std::call_once(defined, define_module);
  const py::object module = py::module_::import("sys").attr("modules")[MODULE_NAME];
  return py::reinterpret_borrow<py::module_>(module);
}

py::object expose(std::shared_ptr<TavrelContext> context) {
  static_cast<void>(bound_module());
  return py::cast(std::move(context));
}

}  // namespace tavrel::skarn
