#include "tavrel/core/corvath/records.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"

namespace tavrel::corvath {
namespace {

Json priority_number(const TaskPriority& priority) { return static_cast<int>(priority); }

TaskPriority priority_of(const Json& value, const std::string& path) {
  const int priority = read_as<int>(value, path);
  if (priority < 0 || priority > static_cast<int>(TaskPriority::CRITICAL)) {
    throw ValueError(fmt::format("'{}' must be 0, 1, 2 or 3", path));
  }
  return static_cast<TaskPriority>(priority);
}

constexpr RecordFields TASK_FIELDS{
    RecordRules{.name = "arguments"},
    field("id", &SubprocessTask::id),
    field("worker_type", &SubprocessTask::worker_type),
    object_field("command", &SubprocessTask::command),
    CodedField<SubprocessTask, TaskPriority>{.key = "priority",
                                             .member = &SubprocessTask::priority,
                                             .write = priority_number,
                                             .read = priority_of},
    field("timeout", &SubprocessTask::timeout),
    field("working_dir", &SubprocessTask::working_dir),
    field("env", &SubprocessTask::env),
    field("created_at", &SubprocessTask::created_at),
};

}  // namespace

Json SubprocessTask::to_dict() const { return TASK_FIELDS.write(*this); }

SubprocessTask SubprocessTask::from_dict(const Json& dict, std::string_view path) {
  return TASK_FIELDS.read(dict, path);
}

Json SubprocessResult::to_dict() const {
  return {{"task_id", task_id}, {"status", enum_text(status)},  {"output", output},
          {"error", error},     {"duration", duration.count()}, {"pid", pid}};
}

}  // namespace tavrel::corvath
