/*
 * Times our code against a peer and prints whether the target ratio was met. `compare` runs each
 * side once untimed, then times both in every round with `time_of` and passes the two medians to
 * `report`. A missed target only changes the printed verdict, whereas an exception from a callback
 * passes straight through. Callbacks that need an outside program start it with `run_program`.
 */
#include "compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tavrel/base/async/task.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::bench {
namespace {

Seconds median(std::vector<Seconds> times) {
  std::ranges::sort(times);
  // Needs at least one time, so `rounds` must be 1 or more. An even count gives the upper middle:
  // of four times, the third smallest.
  return times[times.size() / 2];
}

}  // namespace

void compare(const Comparison& comparison, const std::function<void()>& ours,
             const std::function<void()>& peer, const std::function<void()>& before_each) {
  const auto ready = [&] {
    if (before_each) before_each();
  };
  ready();
  ours();  // Both warm their caches first.
  peer();
  std::vector<Seconds> our_times;
  std::vector<Seconds> peer_times;
  for (int round = 0; round < comparison.rounds; ++round) {
    ready();
    our_times.push_back(time_of(ours));
    peer_times.push_back(time_of(peer));
  }
  report(comparison, median(our_times), median(peer_times));
}

void report(const Comparison& comparison, Seconds ours, Seconds peer) {
  const double ratio = ours / peer;
  fmt::print("{:<6} {:>7.3g}x (at most {:.3g}x)  {}: {:.3f} ms; {}: {:.3f} ms\n",
             ratio <= comparison.at_most ? "met" : "MISSED", ratio, comparison.at_most,
             comparison.what, ours.count() * 1000, comparison.peer, peer.count() * 1000);
  std::fflush(stdout);
}

Seconds time_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::steady_clock::now() - start;
}

std::string run_program(std::vector<std::string> argv, std::string input, int worst_status) {
  const Command command{.argv = std::move(argv)};
  ProcessResult result = run(system_runner().run(command, 600s, std::move(input)));
  // A negative code fails whatever `worst_status` is. With a `worst_status` of 1, codes 0 and 1
  // pass and 2 throws.
  if (result.exit_code < 0 || result.exit_code > worst_status) {
    throw std::runtime_error(fmt::format("{} ended with status {}: {}", command.argv.front(),
                                         result.exit_code, result.errors));
  }
  return std::move(result.output);
}

}  // namespace tavrel::bench
