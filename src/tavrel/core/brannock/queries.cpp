// Looking at the pool's workers, and waiting for them.

#include <algorithm>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/numbers.h"
#include "tavrel/core/brannock/worker.h"

namespace tavrel::brannock {
namespace {

// The sleeps of a wait run 0.5, 0.6, 0.72, 0.864 s and so on; the ninth would be 2.15 s and is
// held at 2 s.
constexpr Seconds FIRST_POLL = 500ms;
constexpr Seconds LONGEST_POLL = 2s;
constexpr double POLL_GROWTH = 1.2;
constexpr int RECENTLY_COMPLETED = 20;

}  // namespace

StatusPtr Brannock::get_status(const std::string& task_id) const {
  // Active workers come first, so an id used again after its worker was archived gives the new
  // worker.
  if (const WorkerPtr worker = _active.get(task_id)) return worker->shown;
  const auto found = std::ranges::find(_completed, task_id, &WorkerStatus::task_id);
  return found == _completed.end() ? nullptr : *found;
}

Json PoolStats::to_dict() const {
  return {{"max_workers", max_workers},
          {"active_count", active_count},
          {"queued_count", queued_count},
          {"total_submitted", total_submitted},
          {"total_completed", total_completed},
          {"total_failed", total_failed},
          {"completed_history", completed_history}};
}

Brannock::Statuses Brannock::list_active() const {
  Statuses listing;
  // This is the record shown at the moment. Once the executor reports another record, or the run
  // ends and the pool's own is shown again, only a new query gives the current one.
  for (const auto& [id, worker] : _active) listing.push_back(worker->shown);
  return listing;
}

Brannock::Statuses Brannock::_list_in_state(WorkerState state) const {
  Statuses listing;
  for (const auto& [id, worker] : _active) {
    if (worker->shown->state == state) listing.push_back(worker->shown);
  }
  return listing;
}

Brannock::Statuses Brannock::list_completed(int limit) const {
  // Widened before it is negated, as the lowest int has no positive counterpart. With 60 archived
  // workers, a limit of 50 becomes index -50, which is 10 from the front; -5 becomes 5 and skips
  // the first five.
  const auto first = slice_index(-std::int64_t{limit}, _completed.size());
  return {_completed.begin() + static_cast<std::ptrdiff_t>(first), _completed.end()};
}

Brannock::Statuses Brannock::list_all() const {
  Statuses listing = list_active();
  std::ranges::copy(list_completed(RECENTLY_COMPLETED), std::back_inserter(listing));
  return listing;
}

PoolStats Brannock::stats() const {
  const auto count = [&](WorkerState state) {
    // A worker whose record is final but whose last report is still under way counts in neither
    // state.
    return std::ranges::count(_active, state,
                              [](const auto& entry) { return entry.second->shown->state; });
  };
  return {.max_workers = _max_workers,
          .active_count = count(WorkerState::RUNNING),
          .queued_count = count(WorkerState::QUEUED),
          .total_submitted = _total_submitted,
          .total_completed = _total_completed,
          .total_failed = _total_failed,
          .completed_history = _completed.size()};
}

Async<StatusPtr> Brannock::wait_for(std::string task_id, Seconds timeout) const {
  const auto statuses = co_await wait_all({std::move(task_id)}, timeout);
  co_return statuses.empty() ? nullptr : statuses.front();
}

Async<std::vector<StatusPtr>> Brannock::wait_all(std::vector<std::string> task_ids,
                                                 Seconds timeout) const {
  if (task_ids.empty()) task_ids = _registered_ids();
  const auto is_live = [&](const std::string& id) {
    // Looked up anew at each poll, since the worker may show another record or be archived
    // meanwhile. An unknown id does not hold up the wait.
    const StatusPtr status = get_status(id);
    return status && !is_final(status->state);
  };

  const Moment deadline = _clock.monotonic() + timeout;
  Seconds poll = FIRST_POLL;
  // The deadline is checked before each sleep, so a timeout of 0 returns at once, while one of 1 s
  // sleeps 0.5 and 0.6 s.
  while (_clock.monotonic() < deadline && std::ranges::any_of(task_ids, is_live)) {
    co_await _clock.sleep(poll);
    poll = std::min(poll * POLL_GROWTH, LONGEST_POLL);
  }

  std::vector<StatusPtr> statuses;
  for (const std::string& id : task_ids) {
    if (StatusPtr status = get_status(id)) statuses.push_back(std::move(status));
  }
  co_return statuses;
}

Async<> Brannock::wait_idle() const {
  for (bool idle = false; !idle;) {
    std::vector<Async<>> runs;
    for (const auto& [id, worker] : _active) {
      if (!worker->run.done()) runs.push_back(worker->run.join());
    }
    // Judged before the awaits: a pass that found work is followed by another look, as workers may
    // be submitted meanwhile.
    idle = runs.empty() && _final_reports.size() == 0;
    co_await when_all(std::move(runs));
    // Joined after the runs, because the run of a cancelled worker starts its final report here
    // just before it ends.
    co_await _final_reports.join();
  }
}

}  // namespace tavrel::brannock
