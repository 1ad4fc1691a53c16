/// The temporary directory in which a driver keeps the profiles of the browsers that it launches.
#pragma once

#include <sys/types.h>

#include <vector>

#include "tavrel/base/paths.h"

namespace tavrel::browser {

/// The driver starts each browser in a process group of its own, out of reach of a kill of the
/// driver's. So this owns them: destroying it kills every browser whose profile lies inside, and
/// then removes the directory.
class Workspace {
 public:
  Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  [[nodiscard]] const fs::path& path() const { return _path; }

 private:
  [[nodiscard]] std::vector<pid_t> _browser_processes() const;

  fs::path _path;
};

}  // namespace tavrel::browser
