/// Which process made a claim in the store, told apart from any later one of the same number.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tavrel/base/json.h"

namespace tavrel::scheduler {

/// A process, by its number, the time at which it started (in clock ticks since the machine
/// started) and the identity of that start of the machine.
struct Owner {
  pid_t pid = 0;
  unsigned long long started = 0;
  std::string boot;

  /// This process.
  static const Owner& self();

  /// Whether the process still runs. One that has ended, or the machine since restarted, is gone
  /// for good, even though its number has been given to another.
  [[nodiscard]] bool alive() const;

  [[nodiscard]] Json to_dict() const;
  /// Nothing for what is not an owner's form.
  static std::optional<Owner> from_dict(const Json& dict);

  bool operator==(const Owner&) const = default;
};

}  // namespace tavrel::scheduler
