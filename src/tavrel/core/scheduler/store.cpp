#include "tavrel/core/scheduler/store.h"

#include <fmt/format.h>

#include <stdexcept>

#include "tavrel/base/arguments.h"

namespace tavrel::scheduler {
namespace {

constexpr std::size_t STORED_EXECUTIONS = 100;

Json forms_of(const JobTable& jobs) {
  Json forms = Json::object();
  // The keys are known to differ, which spares the search for each among those before it.
  auto& members = forms.get_ref<Json::object_t&>();
  members.reserve(jobs.size());
  for (const auto& [id, job] : jobs) members.emplace_back(id, job->to_stored_dict());
  return forms;
}

std::string failure_to_save(const std::exception& error) {
  LOG.error("Failed to save scheduler state: {}", error.what());
  return fmt::format("Failed to save scheduler state: {}", error.what());
}

}  // namespace

JobTable Store::load() {
  JobTable jobs;
  if (refresh(jobs) && fs::exists(_file.path())) LOG.info("Loaded {} scheduled jobs", jobs.size());
  return jobs;
}

StoreLock Store::lock() const {
  try {
    return StoreLock(_file.path());
  } catch (const std::exception& error) {
    throw std::runtime_error(failure_to_save(error));
  }
}

std::optional<Json> Store::_read() {
  try {
    const auto text = _file.read();
    if (!text) return Json::object();
    const Json content = parse_json(*text);
    require_object(content, _file.path().filename().native());
    if (const Json& executions = member(content, "executions"); executions.is_array()) {
      _stored_executions = executions;
    }
    OrderedMap<Json> jobs;
    if (content.contains("jobs")) {
      for (const auto& item : require_object(content["jobs"], "jobs").items()) {
        try {
          ScheduledJob job = ScheduledJob::from_dict(item.value());
          job.stamp(_clock.now());
          jobs.put(job.id, job.to_stored_dict());
        } catch (const std::invalid_argument& error) {
          LOG.error("Failed to load scheduler state: skipped job '{}': {}", item.key(),
                    error.what());
          _file.set_damaged();
        }
      }
    }
    Json forms = Json::object();
    auto& members = forms.get_ref<Json::object_t&>();
    for (const auto& [id, form] : jobs) members.emplace_back(id, form);
    return forms;
  } catch (const std::exception& error) {
    LOG.error("Failed to load scheduler state: {}", error.what());
    _file.set_damaged();
    return std::nullopt;
  }
}

bool Store::refresh(JobTable& jobs) {
  if (!_file.changed()) return true;
  const std::optional<Json> read = _read();
  Json theirs = read.value_or(_stored_jobs);
  if (_file.damaged()) {
    // What could not be read is taken as unchanged, never as removed.
    for (const auto& [id, form] : _stored_jobs.items()) {
      if (!theirs.contains(id)) theirs[id] = form;
    }
  }
  const Json merged = merge_records(_stored_jobs, forms_of(jobs), theirs);
  _stored_jobs = std::move(theirs);

  JobTable table;
  for (const auto& [id, form] : merged.items()) {
    JobPtr job = jobs.get(id);
    if (!job) {
      job = std::make_shared<ScheduledJob>(ScheduledJob::from_dict(form));
    } else if (job->to_stored_dict() != form) {
      *job = ScheduledJob::from_dict(form);
    }
    table.put(id, std::move(job));
  }
  jobs = std::move(table);
  return read.has_value();
}

void Store::record(const JobExecution& execution) {
  _new_executions.push_back(execution.to_dict());
  if (_new_executions.size() > STORED_EXECUTIONS) _new_executions.erase(_new_executions.begin());
}

std::optional<std::string> Store::save(const JobTable& jobs) {
  try {
    Json content = {{"jobs", forms_of(jobs)}, {"executions", Json::array()}};
    Json& executions = content["executions"];
    for (const Json& execution : _stored_executions) executions.push_back(execution);
    for (const Json& execution : _new_executions) executions.push_back(execution);
    if (executions.size() > STORED_EXECUTIONS) {
      executions.erase(executions.begin(), executions.end() - STORED_EXECUTIONS);
    }
    if (const auto aside = _file.write(dump_indented(content))) {
      LOG.warning("Kept the damaged scheduler state as {}", aside->native());
    }
    _stored_jobs = std::move(content["jobs"]);
    _stored_executions = std::move(executions);
    _new_executions.clear();
    return std::nullopt;
  } catch (const std::exception& error) {
    return failure_to_save(error);
  }
}

}  // namespace tavrel::scheduler
