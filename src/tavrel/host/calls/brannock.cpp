/*
 * Offers a pool of agent workers as the calls of one component. The pool sits in a Lazy, and its
 * executor hands a task's prompt to the agent and writes the progress into that task's status
 * record. Status reports go through the pool to a callback, which sends them on as events and
 * raises a shared flag when a worker fails or times out. Settling waits for the pool to go idle
 * and then reads that flag, so the order of those two steps decides whether the answer is right.
 */
#include "tavrel/core/brannock/brannock.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/numbers.h"
#include "tavrel/core/mirrowen/mirrowen.h"
#include "tavrel/host/agent.h"
#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using brannock::Brannock;
using brannock::StatusCallback;
using brannock::StatusPtr;
using brannock::WorkerState;
using brannock::WorkerTask;

/// Gives the task to the agent until the deadline, and reports each use of a tool as a step.
Async<std::string> work_on(const WorkerTask& task, StatusPtr status, StatusCallback report,
                           Moment deadline) {
  // The lambda refers to locals of this coroutine, which live in its frame until the prompt has
  // ended. `task` is a reference too, so the caller must keep the task alive for as long as the
  // coroutine runs.
  const auto report_step = [&](assistant::AgentEvent event) -> Async<> {
    // A result raises the count without a report of its own, so the new count travels with the
    // next tool call. With two tools, the first call reports 0 steps completed and the second
    // reports 1.
    if (event.type == "tool_result") ++status->steps_completed;
    if (event.type != "tool_call") co_return;
    status->current_step = "Using " + value_text(event.data["tool"]);
    co_await report(status);
  };
  require_api_key();  // Without one, no model is used.
  status->model_used = mirrowen::Mirrowen::DEFAULT_MODEL;
  try {
    // The deadline is a point on the monotonic clock, while with_timeout takes a span. With a
    // deadline of 430 s, a task that gets here at 130 s has 300 s left, and one that gets here at
    // 190 s has 240 s.
    co_return co_await with_timeout(run_prompt(task.prompt, report_step),
                                    deadline - system_clock().monotonic());
  } catch (const TimeoutError&) {
    // A coroutine may not co_await inside a handler, so the handler just records the state and the
    // report follows below it. Success has already left through co_return, and other exceptions
    // pass through, so the lines below run for a timeout alone.
    status->state = WorkerState::TIMEOUT;
  }
  co_await report(status);
  // The message gives the task's own timeout, not the time that was left when the prompt began.
  throw TimeoutError(fmt::format("Timed out after {}s", float_text(task.timeout.count())));
}

/// `failed` is set once a worker has failed or timed out.
std::unique_ptr<Brannock> make_pool(const EventSink& events, const std::shared_ptr<bool>& failed) {
  // The callback holds its own copies of the sink and of the flag's pointer, so both outlast the
  // call to make_pool.
  auto pool = std::make_unique<Brannock>(3, nullptr, [events, failed](StatusPtr status) -> Async<> {
    // Nothing here lowers the flag again: one failed or timed-out worker marks the whole run,
    // however many succeed after it.
    if (status->state == WorkerState::FAILED || status->state == WorkerState::TIMEOUT) {
      *failed = true;
    }
    events("brannock", status->to_dict());
    co_return;
  });
  // The executor needs the pool, so it is set once the pool exists. The capture refers to the pool
  // object and not to the local pointer; returning the pointer moves the ownership but not the
  // object, so the reference stays good.
  pool->set_executor(
      [&self = *pool](const WorkerTask& task, StatusCallback report, Moment deadline) {
        // The status is looked up by the task's id, so that work_on writes into the record that
        // the pool gives for that task.
        return work_on(task, self.get_status(task.id), std::move(report), deadline);
      });
  return pool;
}

// The optional argument of wait_for. The required ones are listed by name where the call is added
// and arrive as parameters in that order, before this record.
struct WaitForOne {
  Seconds timeout = brannock::WAIT_FOR_ONE;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("timeout", &WaitForOne::timeout)};
  }
};

struct WaitForAll {
  std::optional<std::vector<std::string>> task_ids;
  Seconds timeout = brannock::WAIT_FOR_ALL;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("task_ids", &WaitForAll::task_ids),
                        field("timeout", &WaitForAll::timeout)};
  }
};

struct CompletedShown {
  int limit = brannock::COMPLETED_SHOWN;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("limit", &CompletedShown::limit)};
  }
};

/// Without a value, the number stays as it is.
struct NewMaximum {
  // An optional tells "not given" from a number, so that max_workers can also be called just to
  // read the maximum.
  std::optional<int> value;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("value", &NewMaximum::value)};
  }
};

// Anything but "completed" counts as a failure, so a wait that ends with the worker still running
// fails as well.
bool did_not_complete(const Json& status) { return member(status, "state") != "completed"; }

/// Whether no worker failed, once every one has ended.
Async<bool> all_went_well(const Brannock& pool, std::shared_ptr<const bool> failed) {
  // The flag is read after the wait; read before it, a worker that fails during the wait would be
  // missed.
  co_await pool.wait_idle();
  co_return !*failed;
}

}  // namespace

Component brannock_calls(const EventSink& events) {
  Component calls{.name = "brannock",
                  .summary =
                      "Runs agent workers side by side. They end with the program, so "
                      "submit them in a batch, whose end waits for them."};
  // Made outside the pool because two sides share it: the pool's callback writes it and the
  // settling step reads it.
  const auto failed = std::make_shared<bool>(false);
  const Lazy<Brannock> pool([events, failed] { return make_pool(events, failed); });

  calls.add("submit", "Queues a task, whose fields are below, and gives its id.", {"task"},
            [=](WorkerTask task) { return pool->submit(std::move(task)); });
  calls.add("submit_many", "Queues a list of tasks.", {"tasks"},
            [=](std::vector<WorkerTask> tasks) { return pool->submit_many(std::move(tasks)); });
  calls
      .add("wait_for", "Waits up to timeout seconds for a worker to end.", {"task_id"},
           [=](const std::string& id, WaitForOne wait) { return pool->wait_for(id, wait.timeout); })
      .fails_when = did_not_complete;
  calls
      .add("wait_all",
           "Waits up to timeout seconds for the workers of task_ids or, without them, for those "
           "still in flight: one that has already ended is left out of the answer. To see it, "
           "name it in task_ids as submit gave it, or call list_completed.",
           {},
           [=](WaitForAll wait) {
             // Absent task_ids become an empty list, so leaving them out and giving an empty list
             // mean the same.
             return pool->wait_all(wait.task_ids.value_or(std::vector<std::string>()),
                                   wait.timeout);
           })
      .fails_when = [](const Json& all) { return std::ranges::any_of(all, did_not_complete); };
  // One unfinished worker makes the call fail, while an empty answer does not, since any_of over
  // nothing is false.
  calls
      .add("cancel", "Cancels a worker.", {"task_id"},
           [=](const std::string& id) { return pool->cancel(id); })
      .fails_when = is_refusal;
  calls.add("cancel_all", "Cancels every worker.", {}, [=] { return pool->cancel_all(); });
  calls.add("cleanup", "Cancels every worker and empties the pool.", {},
            [=] { return pool->cleanup(); });
  calls.add("get_status", "Gives a worker's status.", {"task_id"},
            [=](const std::string& id) { return pool->get_status(id); });
  calls.add("list_active", "Lists the workers that are not archived.", {},
            [=] { return pool->list_active(); });
  calls.add("list_running", "Lists the running workers.", {}, [=] { return pool->list_running(); });
  calls.add("list_queued", "Lists the waiting workers.", {}, [=] { return pool->list_queued(); });
  calls.add("list_completed", "Lists the workers that ended last.", {},
            [=](CompletedShown shown) { return pool->list_completed(shown.limit); });
  calls.add("list_all", "Lists the active workers and the last 20 that ended.", {},
            [=] { return pool->list_all(); });
  calls.add("stats", "Counts the workers.", {}, [=] { return pool->stats(); });
  calls.add("max_workers",
            "Gives how many workers run at once, after setting that to value, from 1 to 20, if "
            "given.",
            {}, [=](NewMaximum maximum) {
              // The maximum is set before it is read, so the answer shows the value now in force.
              if (maximum.value) pool->set_max_workers(*maximum.value);
              return pool->max_workers();
            });

  calls.settle =
      pool.settled_by([failed](const Brannock& workers) { return all_went_well(workers, failed); });
  calls.shut_down = pool.when_made(&Brannock::cleanup);
  calls.more_help = [] {
    return record_help(fmt::format("The fields of a task, as \"task\" or each item of \"tasks\".\n"
                                   "A missing field takes the value after its '='.\n{}",
                                   OTHER_KEYS_HELP),
                       WorkerTask::described());
  };
  return calls;
}

}  // namespace tavrel::host
