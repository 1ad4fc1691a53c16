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

void bind_page(const py::module_& module);

/// A parameter that takes a `str` and nothing else, not even a subclass of it. A text that UTF-8
/// cannot carry, with a lone surrogate, is refused as `str.encode()` refuses it.
struct Text : std::string {};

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

template <>
struct pybind11::detail::type_caster<tavrel::skarn::Text> {
  PYBIND11_TYPE_CASTER(tavrel::skarn::Text, const_name("str"));

  /// Throws rather than declines, for a message that says what was wrong.
  bool load(handle source, bool /*convert*/) {
    if (!PyUnicode_CheckExact(source.ptr())) {
      throw type_error(std::string("Expected str, got ") + Py_TYPE(source.ptr())->tp_name);
    }
    value.assign(tavrel::python::utf8_of(source));
    return true;
  }
};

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
