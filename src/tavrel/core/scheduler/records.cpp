#include "tavrel/core/scheduler/records.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::scheduler {
namespace {

/// Strict, since a stored job is read back by the same table: `read_as` alone would take the text
/// "false" as true and half a second as 0. Other members, such as the human forms of the times, are
/// passed over.
constexpr RecordFields JOB_FIELDS{
    RecordRules{.name = "job", .exact = true, .refuse_unknown = false},
    field("id", &ScheduledJob::id),
    field("name", &ScheduledJob::name),
    field("description", &ScheduledJob::description),
    field("job_type", &ScheduledJob::job_type),
    field("schedule", &ScheduledJob::schedule),
    field("interval_seconds", &ScheduledJob::interval_seconds),
    field("prompt", &ScheduledJob::prompt),
    field("model_key", &ScheduledJob::model_key),
    field("spawn_worker", &ScheduledJob::spawn_worker),
    field("state", &ScheduledJob::state),
    field("created_at", &ScheduledJob::created_at),
    field("last_run", &ScheduledJob::last_run),
    field("next_run", &ScheduledJob::next_run),
    field("run_count", &ScheduledJob::run_count),
    field("max_runs", &ScheduledJob::max_runs),
    object_field("metadata", &ScheduledJob::metadata),
};

}  // namespace

Json ScheduledJob::to_dict() const {
  Json dict = to_stored_dict();
  dict["prompt"] = abbreviate(prompt, 300);
  dict.erase("metadata");
  return dict;
}

Json ScheduledJob::to_stored_dict() const {
  Json dict = JOB_FIELDS.write(*this);
  dict["next_run_human"] = next_run == WallTime() ? "Not scheduled" : format_timestamp(next_run);
  dict["last_run_human"] = format_timestamp(last_run);
  return dict;
}

ScheduledJob ScheduledJob::with(const Json& fields, std::string_view path) const {
  ScheduledJob job = *this;
  JOB_FIELDS.read(fields, job, path);
  return job;
}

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
