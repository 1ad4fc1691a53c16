#include "tavrel/core/corvath/records.h"

#include <array>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"

namespace tavrel::corvath {

std::string_view to_text(WorkerStatus status) {
  constexpr std::array TEXTS = {"idle", "running", "completed", "failed", "timeout", "cancelled"};
  return TEXTS[static_cast<std::size_t>(status)];
}

Json SubprocessTask::to_dict() const {
  return {{"id", id},
          {"worker_type", worker_type},
          {"command", command},
          {"priority", static_cast<int>(priority)},
          {"timeout", timeout.count()},
          {"working_dir", working_dir},
          {"env", env},
          {"created_at", created_at}};
}

SubprocessTask SubprocessTask::from_dict(const Json& dict) {
  const Arguments fields(dict);
  fields.allow_only(
      {"id", "worker_type", "command", "priority", "timeout", "working_dir", "env", "created_at"});

  SubprocessTask task;
  fields.read_into("id", task.id);
  fields.read_into("worker_type", task.worker_type);
  fields.read_into("command", task.command);
  require_object(task.command, "command");
  fields.read_into("timeout", task.timeout);
  fields.read_into("working_dir", task.working_dir);
  fields.read_into("env", task.env);
  fields.read_into("created_at", task.created_at);

  const int priority = fields.get<int>("priority", static_cast<int>(task.priority));
  if (priority < 0 || priority > static_cast<int>(TaskPriority::CRITICAL)) {
    throw ValueError("'priority' must be 0, 1, 2 or 3");
  }
  task.priority = static_cast<TaskPriority>(priority);
  return task;
}

Json SubprocessResult::to_dict() const {
  return {{"task_id", task_id}, {"status", to_text(status)},    {"output", output},
          {"error", error},     {"duration", duration.count()}, {"pid", pid}};
}

}  // namespace tavrel::corvath
