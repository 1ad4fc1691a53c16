#include "tavrel/core/scheduler/records.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::scheduler {
namespace {

/// Exact, since a stored job is read back by the same table: `read_as` alone would take the text
/// "false" as true and half a second as 0.
constexpr RecordFields JOB_FIELDS{
    RecordRules{.name = "job", .exact = true},
    field("id", &ScheduledJob::id).made_anew("a new identifier"),
    field("name", &ScheduledJob::name),
    field("description", &ScheduledJob::description),
    field("job_type", &ScheduledJob::job_type),
    field("schedule", &ScheduledJob::schedule)
        .main_for("job_type", "cron")
        .noted("five-field cron expression of a cron job"),
    field("interval_seconds", &ScheduledJob::interval_seconds)
        .main_for("job_type", "interval")
        .noted("period of an interval job"),
    field("prompt", &ScheduledJob::prompt).noted("what the assistant is asked when the job fires"),
    field("model_key", &ScheduledJob::model_key),
    field("spawn_worker", &ScheduledJob::spawn_worker),
    field("state", &ScheduledJob::state).noted("only an active job fires"),
    field("created_at", &ScheduledJob::created_at)
        .made_anew("the time it is made")
        .noted("seconds since the epoch"),
    field("last_run", &ScheduledJob::last_run).noted("seconds since the epoch; 0: never"),
    field("next_run", &ScheduledJob::next_run)
        .main_for("job_type", "once")
        .noted("seconds since the epoch, the time of a once job; computed for the others"),
    field("run_count", &ScheduledJob::run_count),
    field("max_runs", &ScheduledJob::max_runs)
        .noted("runs after which it is completed; 0: no limit"),
    object_field("metadata", &ScheduledJob::metadata).noted("the caller's own; nothing reads it"),
};

}  // namespace

Json ScheduledJob::to_dict() const {
  Json dict = to_stored_dict();
  dict["prompt"] = abbreviate(prompt, 300);
  dict.erase("metadata");
  return dict;
}

Json ScheduledJob::to_stored_dict() const {
  Json dict = JOB_FIELDS.write(*this, 2);
  dict["next_run_human"] = next_run == WallTime() ? "Not scheduled" : format_timestamp(next_run);
  dict["last_run_human"] = format_timestamp(last_run);
  return dict;
}

ScheduledJob ScheduledJob::with(const Json& fields, std::string_view path) const {
  ScheduledJob job = *this;
  JOB_FIELDS.read_changes(fields, job, path);
  return job;
}

ScheduledJob ScheduledJob::from_dict(const Json& data, std::string_view path) {
  return JOB_FIELDS.read(data, path);
}

ScheduledJob ScheduledJob::from_stored_dict(const Json& data) {
  return JOB_FIELDS.read_stored(data);
}

Json ScheduledJob::described() { return JOB_FIELDS.describe(); }

Json JobExecution::to_dict() const {
  return {{"job_id", job_id},
          {"job_name", job_name},
          {"started_at", epoch_seconds(started_at)},
          {"started_at_human", format_timestamp(started_at)},
          {"completed_at", epoch_seconds(completed_at)},
          {"duration", round_to(duration.count(), 2)},
          {"success", success},
          {"result", first_chars(result, 200)},
          {"error", error},
          {"model_used", model_used},
          {"worker_id", worker_id}};
}

std::string format_timestamp(WallTime time) {
  try {
    return time == WallTime() ? "Never" : format_local_time(time);
  } catch (const ValueError&) {
    return "Invalid";
  }
}

}  // namespace tavrel::scheduler
