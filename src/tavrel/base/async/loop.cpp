#include "tavrel/base/async/loop.h"

#include <utility>  // Before Asio 1.81, which uses it without including it.
//
#include <boost/asio/impl/src.hpp>  // Asio's compiled half lives here.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace tavrel {

boost::asio::io_context& event_loop() {
  // Never destroyed, so that components in static storage may use it while the program ends.
  static auto* const loop = new boost::asio::io_context(1);
  return *loop;
}

void post(std::function<void()> function) { boost::asio::post(event_loop(), std::move(function)); }

void run_until(const std::function<bool()>& finished) {
  const auto keep_waiting = boost::asio::make_work_guard(event_loop());
  event_loop().restart();
  while (!finished()) event_loop().run_one();
}

}  // namespace tavrel
