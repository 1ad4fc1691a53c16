/// Asks each operating system's own programs which window is in front.
#pragma once

#include <cstdint>
#include <string>

#include "tavrel/base/json.h"
#include "tavrel/platform/process/operating_system.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::context {

struct ActiveWindowInfo {
  std::string title;
  std::string app;
  std::int64_t pid = 0;

  [[nodiscard]] Json to_dict() const { return {{"title", title}, {"app", app}, {"pid", pid}}; }
};

/// A program that is missing, fails or takes over five seconds leaves its fields empty.
Async<ActiveWindowInfo> probe_active_window(OperatingSystem system, ProcessRunner& runner);

}  // namespace tavrel::context
