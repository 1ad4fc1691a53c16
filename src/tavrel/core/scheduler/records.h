/// The scheduler's records: a job, and one run of a job. Times are seconds since the epoch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/enum_text.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/json.h"
#include "tavrel/base/time.h"

namespace tavrel::scheduler {

enum class JobType : std::uint8_t {
  CRON,      ///< Whenever `schedule` matches.
  INTERVAL,  ///< Every `interval_seconds`.
  ONCE       ///< At the time given in `next_run`.
};

/// Only an active job fires.
enum class JobState : std::uint8_t { ACTIVE, PAUSED, COMPLETED, DISABLED };

constexpr EnumTexts<3> texts_of(JobType /*type*/) {
  return {"JobType", {"cron", "interval", "once"}};
}

constexpr EnumTexts<4> texts_of(JobState /*state*/) {
  return {"JobState", {"active", "paused", "completed", "disabled"}};
}

struct ScheduledJob {
  std::string id = random_id(10);
  std::string name;
  std::string description;
  JobType job_type = JobType::CRON;
  std::string schedule;
  std::chrono::seconds interval_seconds{};
  std::string prompt;
  std::optional<std::string> model_key;
  bool spawn_worker = true;
  JobState state = JobState::ACTIVE;
  /// The epoch until a scheduler takes the job in, which stamps it by its own clock.
  WallTime created_at{};
  WallTime last_run{};  ///< The epoch: never.
  WallTime next_run{};  ///< The epoch: not scheduled.
  std::int64_t run_count = 0;
  std::int64_t max_runs = 0;  ///< 0: no limit.
  Json metadata = Json::object();

  /// The form for listings and events: a long prompt is cut, and `metadata` is left out.
  [[nodiscard]] Json to_dict() const;

  /// The form from which `from_dict` makes the same job again.
  [[nodiscard]] Json to_stored_dict() const;

  /// A copy in which the members of `fields`, which a caller handed in, replace the fields that
  /// they name. Throws `TypeError` for a member that names no field and is a slip and for a value
  /// of the wrong kind, `ValueError` for an unknown type or state and for a number that makes no
  /// sense. Errors name each key under `path`.
  [[nodiscard]] ScheduledJob with(const Json& fields, std::string_view path = {}) const;

  /// A job that a caller describes, refused as `with` refuses; a member that names no field is a
  /// slip also where the job lacks the field that its type runs by (the schedule of a cron job,
  /// the interval of an interval job, the time of a once job).
  static ScheduledJob from_dict(const Json& data, std::string_view path = {});

  /// A job from its stored form, which may hold members of other versions: those are passed over.
  static ScheduledJob from_stored_dict(const Json& data);

  /// Each field with its `name`, `kind`, `default` or the words for a `made` one, and a `note`.
  static Json described();

  /// Sets `created_at` to `now` unless it is set.
  void stamp(WallTime now) {
    if (created_at == WallTime()) created_at = now;
  }
};

/// The table, its callers and the firings all share one record.
using JobPtr = std::shared_ptr<ScheduledJob>;

struct JobExecution {
  std::string job_id;
  std::string job_name;
  WallTime started_at{};
  WallTime completed_at{};
  Seconds duration{};
  bool success = false;
  std::string result;
  std::string error;
  std::string model_used;
  std::string worker_id;

  [[nodiscard]] Json to_dict() const;
};

/// The local date and time; "Never" for the epoch, and "Invalid" for a time that no date can hold.
std::string format_timestamp(WallTime time);

}  // namespace tavrel::scheduler
