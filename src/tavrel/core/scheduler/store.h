/// The JSON file in which the scheduler keeps its jobs from one start to the next, shared by every
/// process that uses it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/log.h"
#include "tavrel/base/ordered_map.h"
#include "tavrel/base/paths.h"
#include "tavrel/base/shared_file.h"
#include "tavrel/core/scheduler/owner.h"
#include "tavrel/core/scheduler/records.h"

namespace tavrel::scheduler {

inline constexpr Logger LOG{"tavrel.scheduler"};

using JobTable = OrderedMap<JobPtr>;

/// A run that a scheduler took on: the job had moved on past `due` before the run, so the store
/// must remember the run until it is recorded, or else a kill of its owner would lose it.
struct Claim {
  std::string job_id;
  WallTime due;
  Owner owner;
};

/// A claimed run to make again, since nothing will settle its claim.
struct AbandonedRun {
  std::string claim_id;
  std::string job_id;  ///< Empty when the claim names no job.
  WallTime due;        ///< When the run was due, and at the latest the time of the look.
  std::string why;     ///< As a log line gives it, after "is due again: ".
};

/// A change is made holding `lock`: `refresh`, change the table, `save`. Reading needs no lock.
///
/// A file that could not be read in full is copied aside before it is replaced, and is left alone
/// for as long as that fails.
class Store {
 public:
  /// `clock` stamps a job that was stored without its time of making, and must outlive this.
  explicit Store(fs::path path, const Clock& clock = system_clock())
      : _file(std::move(path)), _clock(clock) {}

  /// Every job that can be read; failures are logged.
  JobTable load();

  /// Waits for other processes to finish their changes. Throws, after logging the failure, when
  /// the lock cannot be had.
  [[nodiscard]] StoreLock lock() const;

  /// Takes in what other processes stored since this one last read or wrote the file: their new
  /// jobs and their changes join the table, and their removals leave it. A field changed here keeps
  /// its value. Records stay shared: a job already in the table is changed in place. Failures to
  /// read are logged, and give false.
  bool refresh(JobTable& jobs);

  /// Keeps a run for the file's history, which every process adds to.
  void record(const JobExecution& execution);

  /// Notes, for the next save, that this process takes on the run of `job_id` that was due at
  /// `due`. Gives the claim's identifier.
  std::string claim(const std::string& job_id, WallTime due);

  /// Notes, for the next save, that the claim is settled: its run was recorded, or undone.
  void release(const std::string& claim_id);

  /// The runs of the stored claims that nothing will settle, as the last read or save found them:
  /// those whose owners have gone, and those that cannot be read whole, whose owners cannot be
  /// told.
  [[nodiscard]] std::vector<AbandonedRun> abandoned_runs() const;

  /// Replaces the file with the jobs and the last 100 runs. Gives the failure, after logging it, or
  /// nothing; what was not stored is stored with the next save.
  [[nodiscard]] std::optional<std::string> save(const JobTable& jobs);

 private:
  struct Stored {
    Json forms;     ///< Each job in the form that `to_stored_dict` gives.
    JobTable jobs;  ///< The same jobs, made anew.
  };

  /// The jobs in the file; nothing if it cannot be read at all.
  std::optional<Stored> _read();

  SharedFile _file;
  const Clock& _clock;
  Json _stored_jobs = Json::object();  ///< As this process last read or wrote them.
  Json _stored_executions = Json::array();
  Json _stored_claims = Json::object();  ///< Claim id to claim, as last read or written.
  Json _new_claims = Json::object();     ///< Not stored yet.
  std::vector<std::string> _released;    ///< Stored claims to leave out of the next save.
  std::vector<Json> _new_executions;     ///< Not stored yet.
};

}  // namespace tavrel::scheduler
