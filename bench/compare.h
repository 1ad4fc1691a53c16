/// Measures our code against a peer in the same run, and prints the ratio beside its target.
///
/// A benchmark's `main` begins with a `test::ScratchHome`, and throws if either side goes wrong.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/time.h"

namespace tavrel::bench {

struct Comparison {
  std::string_view what;
  std::string_view peer;
  double at_most;  ///< The target for our time divided by the peer's.
  int rounds = 15;
};

/// Runs the two by turns, so that a change in the machine's load hits both, and reports medians.
/// `before_each`, untimed, readies what both work on before the warming round and each other.
void compare(const Comparison& comparison, const std::function<void()>& ours,
             const std::function<void()>& peer, const std::function<void()>& before_each = {});

/// Prints times that were taken in some other way.
void report(const Comparison& comparison, Seconds ours, Seconds peer);

Seconds time_of(const std::function<void()>& work);

/// Runs a program to its end and gives its output. Throws when its status exceeds `worst_status`.
std::string run_program(std::vector<std::string> argv, std::string input = {},
                        int worst_status = 0);

}  // namespace tavrel::bench
