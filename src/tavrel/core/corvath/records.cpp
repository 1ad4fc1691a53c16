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
    field("id", &SubprocessTask::id).made_anew("a new identifier"),
    field("worker_type", &SubprocessTask::worker_type).noted("the worker that serves it"),
    object_field("command", &SubprocessTask::command)
        .noted("the action, and that action's parameters beside it"),
    CodedField<SubprocessTask, TaskPriority>{.key = "priority",
                                             .member = &SubprocessTask::priority,
                                             .write = priority_number,
                                             .read = priority_of,
                                             .kind = "0, 1, 2 or 3",
                                             .note = "carried only"},
    field("timeout", &SubprocessTask::timeout)
        .noted("how long the worker may take to answer; 0: the supervisor's default"),
    field("working_dir", &SubprocessTask::working_dir).noted("null: this program's own"),
    field("env", &SubprocessTask::env).noted("laid over this program's environment"),
    field("created_at", &SubprocessTask::created_at)
        .made_anew("the time it is made")
        .noted("seconds since the epoch"),
};

}  // namespace

Json SubprocessTask::to_dict() const { return TASK_FIELDS.write(*this); }

SubprocessTask SubprocessTask::from_dict(const Json& dict, std::string_view path) {
  return TASK_FIELDS.read(dict, path);
}

Json SubprocessTask::described() { return TASK_FIELDS.describe(); }

Json SubprocessResult::to_dict() const {
  return {{"task_id", task_id}, {"status", enum_text(status)},  {"output", output},
          {"error", error},     {"duration", duration.count()}, {"pid", pid}};
}

}  // namespace tavrel::corvath
