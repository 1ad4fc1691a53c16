/// What the pool and the runs of its workers share. Not for use outside this folder.
#pragma once

#include <cstdint>

#include "tavrel/base/log.h"
#include "tavrel/core/brannock/brannock.h"

namespace tavrel::brannock {

inline constexpr Logger LOG{"tavrel.brannock"};

struct Brannock::Link {
  OwnerLink<Brannock> pool;
  /// Kept here, as a report may still be made when the pool is gone.
  StatusCallback on_status_change;
};

struct Brannock::Worker {
  enum class Phase : std::uint8_t {
    ANNOUNCING,  ///< Its submission is being reported.
    STRANDED,    ///< That report failed, so it will never run.
    STARTED,
    CANCELLED
  };

  std::string id;
  StatusPtr record;          ///< The pool's own, which gets the outcome and is archived.
  StatusPtr shown = record;  ///< What queries see: the last record that the executor reported.
  Phase phase = Phase::ANNOUNCING;
  Task run;

  [[nodiscard]] bool has_run() const {
    return phase == Phase::STARTED || phase == Phase::CANCELLED;
  }

  /// Shows the pool's own record again, with the progress that the executor reported on another.
  void reclaim_record() {
    const StatusPtr reported = std::exchange(shown, record);
    if (reported == record) return;
    if (!reported->name.empty()) record->name = reported->name;
    record->model_used = reported->model_used;
    record->steps_completed = reported->steps_completed;
  }
};

}  // namespace tavrel::brannock
