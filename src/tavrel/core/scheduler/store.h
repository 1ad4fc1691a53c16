/// The JSON file in which the scheduler keeps its jobs from one start to the next.
#pragma once

#include <span>
#include <utility>

#include "tavrel/base/log.h"
#include "tavrel/base/ordered_map.h"
#include "tavrel/base/paths.h"
#include "tavrel/core/scheduler/records.h"

namespace tavrel::scheduler {

inline constexpr Logger LOG{"tavrel.scheduler"};

using JobTable = OrderedMap<JobPtr>;

/// Failures are logged, never thrown. There is no lock: two stores on one path overwrite each
/// other.
class Store {
 public:
  explicit Store(fs::path path) : _path(std::move(path)) {}

  /// Every job that can be read. Executions are not read back.
  JobTable load();

  /// Replaces the file in one step, with the jobs and the last 100 executions. A file that `load`
  /// could not read in full is first copied aside, and is left alone for as long as that fails.
  void save(const JobTable& jobs, std::span<const JobExecution> executions);

 private:
  JobTable _read_jobs(const Json& content);

  fs::path _path;
  bool _damaged = false;
};

}  // namespace tavrel::scheduler
