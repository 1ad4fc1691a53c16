/// Python's asyncio inside the program's one event loop, and awaiting across the two.
///
/// Python's threads need the interpreter lock while the loop waits, so no coroutine may hold it
/// across a `co_await`. A coroutine keeps its Python objects as `Shared`.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "tavrel/base/async/async.h"
#include "tavrel/platform/python/values.h"

namespace tavrel::python {

/// A Python object that can be copied and dropped without a `Gil`.
using Shared = std::shared_ptr<const py::object>;

/// Call under a `Gil`.
Shared share(py::object object);

/// Calls `make` as the first step of a new asyncio task, under a `Gil`, and gives
/// the result of the awaitable that it returns. None may stand for an awaitable that gives None.
///
/// A Python error is thrown as `py::error_already_set`. Cancelling the call cancels the task
/// and waits for its end; a task that Python cancels throws `Cancelled`.
Async<Shared> await_in_task(std::function<py::object()> make);

/// Cancels the asyncio tasks that are still running and gives them a few seconds to end. Does
/// nothing when asyncio was never used.
Async<> cancel_asyncio_tasks();

namespace detail {

/// Makes the Python form of a result; called under a `Gil`.
using Delivery = std::function<py::object()>;

py::object to_coroutine(Async<Delivery> work);

template <typename T, typename Convert>
Async<Delivery> deliver(std::shared_ptr<const void> /*owner*/, Async<T> work, Convert convert) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    co_return [] { return py::none(); };
  } else {
    co_return [convert, value = co_await std::move(work)] { return convert(value); };
  }
}

struct Cast {
  py::object operator()(const auto& value) const { return py::cast(value); }
};

}  // namespace detail

/// `work` as a Python coroutine whose result is `convert(<the result of work>)`. `owner` lives at
/// least as long as `work`. Call under a `Gil`.
///
/// Nothing runs until Python awaits the coroutine. Cancelling it cancels `work` and waits until
/// that has unwound.
template <typename T, typename Convert = detail::Cast>
py::object to_coroutine(std::shared_ptr<const void> owner, Async<T> work, Convert convert = {}) {
  return detail::to_coroutine(
      detail::deliver(std::move(owner), std::move(work), std::move(convert)));
}

}  // namespace tavrel::python
