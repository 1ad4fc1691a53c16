/// Coroutines on the program's one event loop, and what cancelling them means.
///
/// The rules, which every wait in this folder keeps:
///  - A cancelled coroutine gets `Cancelled` from the wait it is in, even if that wait had just
///    been satisfied. So an owner that cancels its tasks when it is destroyed need only see to it
///    that their unwinding does not touch it: a task that may unwind after its owner has gone
///    reaches the owner only through an `OwnerLink` from the owner's `Lifeline` (lifeline.h),
///    which refuses once the owner is gone, never through a pointer kept across a wait.
///  - Cancellation sticks: every later wait throws too. Clean-up that must wait goes through
///    `finally` or `uncancellable`.
///  - A coroutine does nothing until it is awaited, so it takes its arguments by value unless the
///    caller awaits it in the same expression.
#pragma once

#include <utility>  // Before Asio 1.81, which uses it without including it.
//
#include <boost/asio/awaitable.hpp>

namespace tavrel {

/// Start one with `run`, `Task` or `TaskGroup`, and use it from the loop's thread only.
template <typename T = void>
using Async = boost::asio::awaitable<T>;

/// Unwinds a cancelled coroutine. It is no `std::exception`, so that handlers for ordinary errors
/// let it through.
struct Cancelled {};

/// Lets everything else that is ready run first.
Async<> yield_now();

}  // namespace tavrel
