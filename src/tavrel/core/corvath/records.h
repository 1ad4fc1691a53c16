/// What a caller hands to the worker supervisor, and what it gets back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/enum_text.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/json.h"
#include "tavrel/base/time.h"

namespace tavrel::corvath {

/// The state of a worker process, and the way in which a task ended.
enum class WorkerStatus : std::uint8_t { IDLE, RUNNING, COMPLETED, FAILED, TIMEOUT, CANCELLED };

constexpr EnumTexts<6> texts_of(WorkerStatus /*status*/) {
  return {"worker status", {"idle", "running", "completed", "failed", "timeout", "cancelled"}};
}

/// Only carried along: nothing orders tasks by it. Its JSON form is its number.
enum class TaskPriority : std::uint8_t { LOW = 0, NORMAL = 1, HIGH = 2, CRITICAL = 3 };

/// A kind of worker, and the program in the workers' directory that serves it.
struct WorkerType {
  std::string_view name;
  std::string_view program;
  bool ours = true;  ///< False for one whose program only a host may supply.
};

inline constexpr std::array WORKER_TYPES = {
    WorkerType{.name = "file_edit", .program = "quilden"},
    WorkerType{.name = "kelvast", .program = "tessik"},  // Source analysis.
    WorkerType{.name = "custom", .program = "ambrik"},   // Tool scripts.
    WorkerType{.name = "shell", .program = "oskerel", .ours = false},
};

/// How long a worker may take to answer, unless its task says otherwise.
inline constexpr Seconds TASK_TIMEOUT = 60s;

/// One unit of work for one worker process.
struct SubprocessTask {
  std::string id = random_id(12);
  /// The `name` of one of `WORKER_TYPES`.
  std::string worker_type = "shell";
  /// `action`, and that action's parameters beside it.
  Json command = Json::object();
  TaskPriority priority = TaskPriority::NORMAL;
  /// How long the worker may take to answer; 0 means the supervisor's default, and less than 0
  /// times out at once, before the command is handed over.
  Seconds timeout = TASK_TIMEOUT;
  std::optional<std::string> working_dir;
  /// Laid over the host's environment.
  std::map<std::string, std::string> env;
  WallTime created_at = wall_clock_now();

  [[nodiscard]] Json to_dict() const;

  /// Missing keys take their defaults. Throws `TypeError` or `ValueError`, naming the key under
  /// `path`; `TypeError` also for a key that names no field.
  static SubprocessTask from_dict(const Json& dict, std::string_view path = {});

  /// Each field with its `name`, `kind`, `default` or the words for a `made` one, and a `note`.
  static Json described();
};

/// The outcome of one task.
struct SubprocessResult {
  std::string task_id;
  WorkerStatus status;
  Json output;  ///< The `result` of the worker's reply; null when it had none.
  std::optional<std::string> error;
  Seconds duration{};
  std::optional<int> pid;

  [[nodiscard]] Json to_dict() const;
};

}  // namespace tavrel::corvath
