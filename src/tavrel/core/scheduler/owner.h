/// Which process made a claim in the store, told apart from any later one of the same number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::scheduler {

/// A process, by its number, the time at which it started (in clock ticks since the machine
/// started) and the identity of that start of the machine.
struct Owner {
  pid_t pid = 0;
  std::int64_t started = 0;
  std::string boot;

  /// This process.
  static const Owner& self();

  /// Whether the process still runs. One that has ended, or the machine since restarted, is gone
  /// for good, even though its number has been given to another.
  [[nodiscard]] bool alive() const;

  [[nodiscard]] Json to_dict() const;
  /// The owner of that form, as stored. Throws `TypeError` or `ValueError`, naming the member under
  /// `path`, for one that cannot be read whole: a member missing or of the wrong kind, or a number
  /// that no process has.
  static Owner from_dict(const Json& dict, std::string_view path);

  bool operator==(const Owner&) const = default;
};

}  // namespace tavrel::scheduler
