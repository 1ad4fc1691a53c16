#include "tavrel/core/brannock/records.h"

#include <array>

#include "tavrel/base/arguments.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::brannock {

std::string_view to_text(WorkerState state) {
  constexpr std::array TEXTS{"queued", "running", "completed", "failed", "cancelled", "timeout"};
  return TEXTS.at(static_cast<std::size_t>(state));
}

Json WorkerTask::to_dict() const {
  return {{"id", id},
          {"name", name},
          {"prompt", abbreviate(prompt, 200)},
          {"model_key", model_key},
          {"complexity", complexity},
          {"timeout", timeout.count()},
          {"tools", tools},
          {"parent_task_id", parent_task_id},
          {"metadata", metadata},
          {"created_at", created_at}};
}

WorkerTask WorkerTask::from_dict(const Json& data) {
  const Arguments fields(data, "task");
  fields.allow_only({"id", "name", "prompt", "model_key", "complexity", "timeout", "tools",
                     "parent_task_id", "metadata", "created_at"});
  WorkerTask task;
  fields.read_into("id", task.id);
  fields.read_into("name", task.name);
  fields.read_into("prompt", task.prompt);
  fields.read_into("model_key", task.model_key);
  fields.read_into("complexity", task.complexity);
  fields.read_into("timeout", task.timeout);
  fields.read_into("tools", task.tools);
  fields.read_into("parent_task_id", task.parent_task_id);
  fields.read_into("metadata", task.metadata);
  fields.read_into("created_at", task.created_at);
  require_object(task.metadata, "metadata");
  return task;
}

Json WorkerStatus::to_dict() const {
  return {{"task_id", task_id},
          {"state", to_text(state)},
          {"name", name},
          {"model_used", model_used},
          {"current_step", current_step},
          {"steps_completed", steps_completed},
          {"progress_pct", round_to(progress_pct, 1)},
          {"result", result ? Json(first_chars(*result, 500)) : Json()},
          {"error", error},
          {"started_at", started_at},
          {"completed_at", completed_at},
          {"duration", round_to(duration.count(), 2)}};
}

}  // namespace tavrel::brannock
