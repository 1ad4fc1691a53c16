/// Shows the context and its page to Python, as the module `tavrel.skills.skarn`.
#pragma once

#include <chrono>
#include <memory>

#include "tavrel/platform/python/values.h"
#include "tavrel/skills/skarn/context.h"

namespace tavrel::skarn {

namespace py = pybind11;

/// The `ctx` of a script, which keeps `context` alive. Call it under a `Gil`.
py::object expose(std::shared_ptr<TavrelContext> context);

/// The module `tavrel.skills.skarn`, with the classes of `ctx` and its page. Call it under a `Gil`.
py::module_ bound_module();

void bind_page(const py::module_& module);

/// A parameter that takes a `str` and nothing else, not even a subclass of it. A text that UTF-8
/// cannot carry, with a lone surrogate, is refused as `str.encode()` refuses it.
struct Text : std::string {};

/// A parameter that names a file: a `str` like `Text`, but one that may hold the lone surrogates
/// U+DC80 to U+DCFF by which Python gives the bytes of a name that are not UTF-8, as `os.listdir`
/// lists them. `to_path` takes them back to those bytes.
struct PathText : std::string {};

/// A browser's time-out as a script gives it, in milliseconds.
using BrowserTimeout = std::chrono::duration<double, std::milli>;

/// A last overload for a function whose arguments may hold a password. Without it, pybind11 would
/// quote them all in the error for a call that does not fit, and so put them in the log.
inline auto refuse_discreetly(const char* signature) {
  return [signature](const py::args& /*args*/, const py::kwargs& /*kwargs*/) {
    throw py::type_error(std::string("The arguments do not fit ") + signature);
  };
}

}  // namespace tavrel::skarn

namespace tavrel::skarn {

/// Takes an exact `str`, and throws rather than declines anything else, for a message that says
/// what was wrong. `read` gives its text.
template <typename T, std::string (*read)(pybind11::handle)>
struct ExactStrCaster {
  PYBIND11_TYPE_CASTER(T, pybind11::detail::const_name("str"));

  bool load(pybind11::handle source, bool /*convert*/) {
    if (!PyUnicode_CheckExact(source.ptr())) {
      throw pybind11::type_error(std::string("Expected str, got ") +
                                 Py_TYPE(source.ptr())->tp_name);
    }
    value.assign(read(source));
    return true;
  }
};

}  // namespace tavrel::skarn

template <>
struct pybind11::detail::type_caster<tavrel::skarn::Text>
    : tavrel::skarn::ExactStrCaster<tavrel::skarn::Text, &tavrel::python::utf8_of> {};

template <>
struct pybind11::detail::type_caster<tavrel::skarn::PathText>
    : tavrel::skarn::ExactStrCaster<tavrel::skarn::PathText, &tavrel::python::whole_text_of> {};

/// A number of milliseconds, or None for the browser's usual limit.
template <>
struct pybind11::detail::type_caster<tavrel::skarn::BrowserTimeout> {
  PYBIND11_TYPE_CASTER(tavrel::skarn::BrowserTimeout, const_name("float"));

  bool load(handle source, bool /*convert*/) {
    value = source.is_none() ? tavrel::skarn::BrowserTimeout(tavrel::browser::DEFAULT_TIMEOUT)
                             : tavrel::skarn::BrowserTimeout(PyFloat_AsDouble(source.ptr()));
    if (PyErr_Occurred() != nullptr) throw error_already_set();
    return true;
  }
};
