/// Brings an application to the front, given a part of its name or of a window's title.
#pragma once

#include <string>

#include "tavrel/base/json.h"
#include "tavrel/platform/process/operating_system.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::native {

class WindowManager {
 public:
  /// `runner` must outlive this object.
  explicit WindowManager(OperatingSystem system = THIS_SYSTEM,
                         ProcessRunner& runner = system_runner())
      : _system(system), _runner(&runner) {}

  /// `target` is plain text, matched in any case; an application's name wins over a title.
  ///
  /// Gives a result record. Success means that the desktop took the request, which it may carry
  /// out a moment later.
  [[nodiscard]] Async<Json> focus(std::string target) const;

 private:
  [[nodiscard]] Async<Json> _focus(std::string target) const;

  OperatingSystem _system;
  ProcessRunner* _runner;
};

}  // namespace tavrel::native
