/// The program's one event loop, for code that must hand it to Asio or reach it from a thread.
#pragma once

#include <functional>

namespace boost::asio {
class io_context;
}

namespace tavrel {

boost::asio::io_context& event_loop();

/// Runs `function` on the loop, after what is already waiting there. Safe from any thread.
void post(std::function<void()> function);

/// Drives the loop until `finished` holds. Not for use inside a coroutine.
void run_until(const std::function<bool()>& finished);

}  // namespace tavrel
