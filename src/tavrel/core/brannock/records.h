/// The records of the agent-worker pool: a task, and the live status of the worker that runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/enum_text.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/json.h"
#include "tavrel/base/time.h"

namespace tavrel::brannock {

enum class WorkerState : std::uint8_t {
  QUEUED,
  RUNNING,
  COMPLETED,
  FAILED,
  CANCELLED,
  TIMEOUT  ///< Only ever reported by an executor.
};

constexpr EnumTexts<6> texts_of(WorkerState /*state*/) {
  return {"worker state", {"queued", "running", "completed", "failed", "cancelled", "timeout"}};
}

constexpr bool is_final(WorkerState state) {
  return state != WorkerState::QUEUED && state != WorkerState::RUNNING;
}

/// The pool reads `id`, `name` and `timeout`; the rest is for the executor.
struct WorkerTask {
  std::string id = random_id(12);
  std::string name;
  std::string prompt;
  std::optional<std::string> model_key;
  std::optional<std::string> complexity;
  Seconds timeout = 600s;  ///< From the start of the run.
  std::optional<std::vector<std::string>> tools;
  std::optional<std::string> parent_task_id;
  Json metadata = Json::object();
  WallTime created_at = wall_clock_now();

  [[nodiscard]] Json to_dict() const;

  /// Throws `TypeError` for a member that names no field or is of the wrong kind, naming its key
  /// under `path`.
  static WorkerTask from_dict(const Json& data, std::string_view path = {});
  /// Each field with its kind and default, for the help.
  static Json described();
};

struct WorkerStatus {
  std::string task_id;
  WorkerState state = WorkerState::QUEUED;
  std::string name;
  std::string model_used;
  std::string current_step;
  int steps_completed = 0;
  double progress_pct = 0;
  std::optional<std::string> result;
  std::optional<std::string> error;
  WallTime started_at{};  ///< The epoch for a worker that never ran.
  WallTime completed_at{};
  Seconds duration{};

  [[nodiscard]] Json to_dict() const;
};

/// A status is never copied: whoever holds one sees the pool's later changes.
using StatusPtr = std::shared_ptr<WorkerStatus>;

}  // namespace tavrel::brannock
