#include "tavrel/core/scheduler/scheduler.h"

#include <fmt/format.h>

#include "tavrel/base/log.h"
#include "tavrel/core/scheduler/cron.h"
#include "tavrel/host/agent.h"
#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using scheduler::CronExpression;
using scheduler::JobPtr;
using scheduler::ScheduledJob;
using scheduler::Scheduler;

/// `failed` is set once a run has failed.
std::unique_ptr<Scheduler> make_scheduler(const EventSink& events,
                                          const std::shared_ptr<bool>& failed) {
  return std::make_unique<Scheduler>(
      [](const JobPtr& job) { return run_prompt(job->prompt); },
      [events, failed](Json event) -> Async<> {
        if (event["type"] == "scheduler_job_completed" && event["execution"]["success"] != true) {
          *failed = true;
        }
        events("scheduler", event);
        co_return;
      });
}

/// The fields of a job that a caller names to change them. They are judged as a job's own are
/// while the arguments are read, so that a key that names no field is wrong usage.
struct JobUpdates {
  Json fields;

  static JobUpdates from_dict(const Json& dict, std::string_view path) {
    static_cast<void>(ScheduledJob().with(dict, path));
    return {dict};
  }
};

/// The latest runs, of every job unless one is named.
struct ExecutionsShown {
  int limit = scheduler::EXECUTIONS_SHOWN;
  std::optional<std::string> job_id;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("limit", &ExecutionsShown::limit),
                        field("job_id", &ExecutionsShown::job_id)};
  }
};

/// Without a time, the next occurrence after now.
struct SearchStart {
  std::optional<std::string> after;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("after", &SearchStart::after)};
  }
};

/// What an expression may say, where it parts from classic cron, and what a job makes of it.
constexpr std::string_view CRON_RULES =
    R"(A cron expression has five fields: minute (0-59), hour (0-23), day of month (1-31),
month (1-12) and day of week (0-6, 0 is Sunday). Each is a list of *, N, N-M, */STEP and N/STEP.
Unlike classic cron:
  - the day of month and the day of week must both match: "0 9 1 * 1" is 09:00 on a 1st
    that is a Monday, not on every 1st and every Monday;
  - 7 is not Sunday: "0 9 * * 7" never matches;
  - a value outside its field's range is dropped without a word: minutes "50-70" are 50 to 59;
  - there are no names of months or days, such as JAN or MON, and no macros, such as @daily.
A job whose expression is malformed or never matches within 366 days is kept, unscheduled:
its next_run is 0 and its next_run_human "Not scheduled".)";

/// The answer of a call that finds no job with its id, said where refusals are said; the answer
/// itself stays as the call gives it.
template <typename Found>
Found said_if_missing(Found found, const std::string& id) {
  if (!found) report(fmt::format("tavrel: No job '{}'", id));
  return found;
}

Async<> stop_if_running(Scheduler& jobs) {
  if (jobs.running()) co_await jobs.stop();
}

/// Fires no more jobs, and gives whether every run succeeded once those in flight have ended.
Async<bool> finish_runs(Scheduler& jobs, std::shared_ptr<const bool> failed) {
  co_await stop_if_running(jobs);
  co_await jobs.wait_idle();
  co_return !*failed;
}

std::string next_occurrence(const std::string& expression, const SearchStart& start) {
  const CronExpression cron(expression);
  return scheduler::to_text(start.after
                                ? cron.next_occurrence(scheduler::parse_local_time(*start.after))
                                : cron.next_occurrence());
}

}  // namespace

Component scheduler_calls(const EventSink& events) {
  Component calls{.name = "scheduler", .summary = "Runs prompts on a schedule."};
  const auto failed = std::make_shared<bool>(false);
  const Lazy<Scheduler> jobs([events, failed] { return make_scheduler(events, failed); });

  calls.add("add_job",
            R"(Adds a job: {"name", "prompt", "job_type": "cron" | "interval" | "once", )"
            R"("schedule" | "interval_seconds" | "next_run", "max_runs"}.)",
            {"job"}, [=](ScheduledJob job) { return jobs->add_job(std::move(job)); });
  calls
      .add("update_job", "Changes fields of a job.", {"job_id", "updates"},
           [=](const std::string& id, const JobUpdates& updates) {
             return said_if_missing(jobs->update_job(id, updates.fields), id);
           })
      .fails_when = [](const Json& job) { return job.is_null(); };
  calls
      .add("remove_job", "Removes a job.", {"job_id"},
           [=](const std::string& id) { return said_if_missing(jobs->remove_job(id), id); })
      .fails_when = is_refusal;
  calls
      .add("pause_job", "Keeps a job from firing.", {"job_id"},
           [=](const std::string& id) { return said_if_missing(jobs->pause_job(id), id); })
      .fails_when = is_refusal;
  calls
      .add("resume_job", "Makes a job active and schedules it anew.", {"job_id"},
           [=](const std::string& id) { return said_if_missing(jobs->resume_job(id), id); })
      .fails_when = is_refusal;
  calls.add("get_job", "Gives one job.", {"job_id"},
            [=](const std::string& id) { return said_if_missing(jobs->get_job(id), id); });
  calls.add("list_jobs", "Lists the jobs, the soonest first.", {},
            [=] { return jobs->list_jobs(); });
  calls.add("list_executions", "Lists the runs since this program started.", {},
            [=](const ExecutionsShown& shown) {
              return jobs->list_executions(shown.limit, shown.job_id.value_or(""));
            });
  calls.add("stats", "Counts jobs and runs.", {}, [=] { return jobs->stats(); });
  calls.add("running", "Tells whether due jobs are being fired.", {},
            [=] { return jobs->running(); });
  calls
      .add("start", "Hands due jobs to the agent; as a single call, until it is interrupted.", {},
           [=] { return jobs->start(); })
      .keeps_running = true;
  calls.add("stop", "Fires no more jobs; those in flight go on.", {}, [=] { return jobs->stop(); });

  calls.settle =
      jobs.settled_by([failed](Scheduler& scheduler) { return finish_runs(scheduler, failed); });
  calls.shut_down = jobs.when_made(stop_if_running);
  calls.more_help = [] {
    return record_help(
               fmt::format("The fields of a job, as \"job\"; \"updates\" names some of them.\n"
                           "A missing field takes the value after its '='.\n{}",
                           OTHER_KEYS_HELP),
               ScheduledJob::described()) +
           fmt::format(
               "\n\n{}\n\nA started scheduler looks for due jobs at once and then every "
               "{} s, so a job\nfires at the first look after it falls due: an interval "
               "job of 2 s fires at the next look.",
               CRON_RULES, scheduler::TICK.count());
  };
  return calls;
}

Component cron_calls(const EventSink& /*events*/) {
  Component calls{.name = "cron", .summary = "Evaluates five-field cron expressions."};
  calls.add("next_occurrence", "Gives the next matching local time, as YYYY-MM-DD HH:MM:SS.",
            {"expression"}, next_occurrence);
  calls.more_help = [] { return std::string(CRON_RULES); };
  return calls;
}

}  // namespace tavrel::host
