#include "tavrel/core/scheduler/records.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::scheduler {
namespace {

constexpr std::array<std::string_view, 3> JOB_TYPES{"cron", "interval", "once"};
constexpr std::array<std::string_view, 4> JOB_STATES{"active", "paused", "completed", "disabled"};

/// Stricter than `Arguments`, which would store the text "false" as true and half a second as 0.
class FieldReader {
 public:
  explicit FieldReader(const Json& fields) : _fields(fields, "job") {}

  template <typename T>
  void read(std::string_view name, T& field) const {
    if (!_fields.has(name)) return;
    const Json& value = member(_fields.json(), name);
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) throw_wrong_kind(name, "a boolean", value);
    } else if constexpr (std::is_same_v<T, double>) {
      if (!value.is_number()) throw_wrong_kind(name, "a number", value);
    } else if constexpr (std::is_integral_v<T>) {
      const bool whole = value.is_number() && std::fmod(value.get<double>(), 1) == 0;
      if (!whole) throw_wrong_kind(name, "an integer", value);
    } else if constexpr (std::is_same_v<T, Json>) {
      require_object(value, name);
    }
    field = read_as<T>(value, name);
  }

  template <typename Enum>
  void read(std::string_view name, Enum& field, std::span<const std::string_view> texts,
            std::string_view enumeration) const {
    if (!_fields.has(name)) return;
    const auto text = _fields.get<std::string>(name);
    const auto found = std::ranges::find(texts, text);
    if (found == texts.end()) {
      throw ValueError(fmt::format("'{}' is not a valid {}", text, enumeration));
    }
    field = static_cast<Enum>(found - texts.begin());
  }

 private:
  Arguments _fields;
};

}  // namespace

std::string_view to_text(JobType type) { return JOB_TYPES.at(static_cast<std::size_t>(type)); }

std::string_view to_text(JobState state) { return JOB_STATES.at(static_cast<std::size_t>(state)); }

Json ScheduledJob::to_dict() const {
  Json dict = to_stored_dict();
  dict["prompt"] = abbreviate(prompt, 300);
  dict.erase("metadata");
  return dict;
}

Json ScheduledJob::to_stored_dict() const {
  return {{"id", id},
          {"name", name},
          {"description", description},
          {"job_type", to_text(job_type)},
          {"schedule", schedule},
          {"interval_seconds", interval_seconds.count()},
          {"prompt", prompt},
          {"model_key", model_key},
          {"spawn_worker", spawn_worker},
          {"state", to_text(state)},
          {"created_at", created_at},
          {"last_run", last_run},
          {"next_run", next_run},
          {"run_count", run_count},
          {"max_runs", max_runs},
          {"metadata", metadata},
          {"next_run_human", next_run == 0 ? "Not scheduled" : format_timestamp(next_run)},
          {"last_run_human", format_timestamp(last_run)}};
}

ScheduledJob ScheduledJob::with(const Json& fields) const {
  ScheduledJob job = *this;
  const FieldReader reader(fields);
  reader.read("id", job.id);
  reader.read("name", job.name);
  reader.read("description", job.description);
  reader.read("job_type", job.job_type, JOB_TYPES, "JobType");
  reader.read("schedule", job.schedule);
  std::int64_t interval = job.interval_seconds.count();  // Whole seconds, or refused.
  reader.read("interval_seconds", interval);
  job.interval_seconds = std::chrono::seconds(interval);
  reader.read("prompt", job.prompt);
  reader.read("model_key", job.model_key);
  reader.read("spawn_worker", job.spawn_worker);
  reader.read("state", job.state, JOB_STATES, "JobState");
  reader.read("created_at", job.created_at);
  reader.read("last_run", job.last_run);
  reader.read("next_run", job.next_run);
  reader.read("run_count", job.run_count);
  reader.read("max_runs", job.max_runs);
  reader.read("metadata", job.metadata);
  return job;
}

Json JobExecution::to_dict() const {
  return {{"job_id", job_id},
          {"job_name", job_name},
          {"started_at", started_at},
          {"started_at_human", format_timestamp(started_at)},
          {"completed_at", completed_at},
          {"duration", round_to(duration.count(), 2)},
          {"success", success},
          {"result", first_chars(result, 200)},
          {"error", error},
          {"model_used", model_used},
          {"worker_id", worker_id}};
}

std::string format_timestamp(double time) {
  try {
    return time == 0 ? "Never" : format_local_time(time);
  } catch (const ValueError&) {
    return "Invalid";
  }
}

}  // namespace tavrel::scheduler
