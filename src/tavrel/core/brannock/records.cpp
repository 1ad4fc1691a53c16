/*
 * Turns the pool's tasks and statuses into JSON, and reads tasks back. One table of fields drives
 * the reading, writing and description of a task, so the three agree on its keys; a status is
 * written member by member. Both written forms shorten long texts, while the records keep them
 * whole.
 */
#include "tavrel/core/brannock/records.h"

#include "tavrel/base/fields.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::brannock {
namespace {

// A member of the task that has no entry here is neither read, written nor described.
constexpr RecordFields TASK_FIELDS{
    RecordRules{.name = "task"},
    field("id", &WorkerTask::id).made_anew("a new identifier of 12 characters"),
    field("name", &WorkerTask::name).noted("the worker's name in its status"),
    field("prompt", &WorkerTask::prompt).main().noted("what the agent is to do"),
    field("model_key", &WorkerTask::model_key),
    field("complexity", &WorkerTask::complexity),
    field("timeout", &WorkerTask::timeout).noted("how long a run may take, from its start"),
    field("tools", &WorkerTask::tools),
    field("parent_task_id", &WorkerTask::parent_task_id),
    object_field("metadata", &WorkerTask::metadata),
    field("created_at", &WorkerTask::created_at)
        .made_anew("the time it is made")
        .noted("seconds since the epoch"),
};

}  // namespace

Json WorkerTask::to_dict() const {
  Json dict = TASK_FIELDS.write(*this);
  // Replaces the full prompt that the table wrote, so a long one does not survive `to_dict`
  // followed by `from_dict`.
  dict["prompt"] = abbreviate(prompt, 200);
  return dict;
}

WorkerTask WorkerTask::from_dict(const Json& data, std::string_view path) {
  return TASK_FIELDS.read(data, path);
}

Json WorkerTask::described() { return TASK_FIELDS.describe(); }

Json WorkerStatus::to_dict() const {
  // A missing result is written as null, an empty one as an empty text. A progress of 66.67
  // becomes 66.7.
  return {{"task_id", task_id},
          {"state", enum_text(state)},
          {"name", name},
          {"model_used", model_used},
          {"current_step", current_step},
          {"steps_completed", steps_completed},
          {"progress_pct", round_to(progress_pct, 1)},
          {"result", result ? Json(first_chars(*result, 500)) : Json()},
          {"error", error},
          {"started_at", epoch_seconds(started_at)},
          {"completed_at", epoch_seconds(completed_at)},
          {"duration", round_to(duration.count(), 2)}};
}

}  // namespace tavrel::brannock
