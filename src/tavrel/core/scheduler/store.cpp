#include "tavrel/core/scheduler/store.h"

#include <algorithm>

#include "tavrel/base/arguments.h"
#include "tavrel/base/files.h"

namespace tavrel::scheduler {
namespace {

constexpr std::size_t STORED_EXECUTIONS = 100;

Json content_of(const JobTable& jobs, std::span<const JobExecution> executions) {
  Json content = {{"jobs", Json::object()}, {"executions", Json::array()}};
  // The keys are known to differ, which spares the search for each among those before it.
  auto& members = content["jobs"].get_ref<Json::object_t&>();
  members.reserve(jobs.size());
  for (const auto& [id, job] : jobs) members.emplace_back(id, job->to_stored_dict());
  for (const auto& execution : executions.last(std::min(executions.size(), STORED_EXECUTIONS))) {
    content["executions"].push_back(execution.to_dict());
  }
  return content;
}

}  // namespace

JobTable Store::load() {
  try {
    if (!fs::exists(_path)) return {};
    JobTable jobs = _read_jobs(parse_json(read_bytes(_path)));
    LOG.info("Loaded {} scheduled jobs", jobs.size());
    return jobs;
  } catch (const std::exception& error) {
    LOG.error("Failed to load scheduler state: {}", error.what());
    _damaged = true;
    return {};
  }
}

JobTable Store::_read_jobs(const Json& content) {
  JobTable jobs;
  if (!require_object(content, _path.filename().native()).contains("jobs")) return jobs;
  for (const auto& item : require_object(content["jobs"], "jobs").items()) {
    try {
      const auto job = std::make_shared<ScheduledJob>(ScheduledJob::from_dict(item.value()));
      jobs.put(job->id, job);
    } catch (const std::invalid_argument& error) {
      LOG.error("Failed to load scheduler state: skipped job '{}': {}", item.key(), error.what());
      _damaged = true;
    }
  }
  return jobs;
}

void Store::save(const JobTable& jobs, std::span<const JobExecution> executions) {
  try {
    if (_damaged && fs::exists(_path)) {
      LOG.warning("Kept the damaged scheduler state as {}", set_aside(_path).native());
    }
    _damaged = false;
    if (_path.has_parent_path()) fs::create_directories(_path.parent_path());
    replace_file(_path, dump_indented(content_of(jobs, executions)));
  } catch (const std::exception& error) {
    LOG.error("Failed to save scheduler state: {}", error.what());
  }
}

}  // namespace tavrel::scheduler
