/*
 * Keeps a process's job table in step with a JSON file that other processes also write. `refresh`
 * reads the file when it has changed and merges three versions of the jobs: the ones last read or
 * written, the caller's table and the file's. `save` writes the jobs, the run history and the
 * claims, and then takes what it wrote as the new base for merging. Runs, claims and releases wait
 * in memory until a save succeeds, so a failed one loses none of the claims. What cannot be read
 * marks the file as damaged instead of counting as removed.
 */
#include "tavrel/core/scheduler/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/identifiers.h"

namespace tavrel::scheduler {
namespace {

// Bounds both the history in the file and the runs that wait for a save.
constexpr std::size_t STORED_EXECUTIONS = 100;
constexpr std::size_t CLAIM_ID_LENGTH = 12;

/// Exact, and each member required, as a claim is only of use whole.
constexpr RecordFields CLAIM_FIELDS{
    RecordRules{.name = "claim", .exact = true},
    field("job_id", &Claim::job_id).required(),
    field("due", &Claim::due).required(),
    field("owner", &Claim::owner).required(),
};

/// Throws `TypeError` or `ValueError`, naming the member, for a claim that cannot be read whole.
Claim read_claim(const Json& stored) {
  Claim claim = CLAIM_FIELDS.read_stored(stored);
  // The epoch is no time at which a run was due: it stands for a job that is not scheduled.
  if (claim.due <= WallTime()) {
    throw ValueError(
        fmt::format("'due' must be a time after the epoch, not {}", epoch_seconds(claim.due)));
  }
  return claim;
}

Json forms_of(const JobTable& jobs) {
  Json forms = Json::object();
  // The keys are known to differ, which spares the search for each among those before it.
  auto& members = forms.get_ref<Json::object_t&>();
  members.reserve(jobs.size());
  for (const auto& [id, job] : jobs) members.emplace_back(id, job->to_stored_dict());
  return forms;
}

// The views point at the keys inside `forms`, so they hold only while it lives and gains no
// members.
std::unordered_set<std::string_view> ids_of(const Json& forms) {
  std::unordered_set<std::string_view> ids;
  for (const auto& [id, form] : forms.get_ref<const Json::object_t&>()) ids.insert(id);
  return ids;
}

std::string failure_to_save(const std::exception& error) {
  LOG.error("Failed to save scheduler state: {}", error.what());
  return fmt::format("Failed to save scheduler state: {}", error.what());
}

}  // namespace

JobTable Store::load() {
  JobTable jobs;
  // The check for the file keeps a first start, which has none, from logging that it loaded 0
  // jobs.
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

std::optional<Store::Stored> Store::_read() {
  try {
    const auto text = _file.read();
    // No file yet counts as a file without jobs, not as a failure.
    if (!text) return Stored{.forms = Json::object()};
    const Json content = parse_json(*text);
    require_object(content, _file.path().filename().native());
    if (const Json& executions = member(content, "executions"); executions.is_array()) {
      _stored_executions = executions;
    }
    // Cleared first, so that a file without claims, all of them settled, does not leave old ones
    // behind. Claims of the wrong kind are dropped too, but the jobs are still read.
    _stored_claims = Json::object();
    if (content.contains("claims")) {
      try {
        _stored_claims = require_object(content["claims"], "claims");
      } catch (const TypeError& error) {
        LOG.error("Failed to load scheduler state: {}", error_text(error));
        _file.set_damaged();
      }
    }
    JobTable jobs;
    if (content.contains("jobs")) {
      for (const auto& item : require_object(content["jobs"], "jobs").items()) {
        // Each job is read in its own try, so a malformed one costs only itself.
        try {
          auto job = std::make_shared<ScheduledJob>(ScheduledJob::from_stored_dict(item.value()));
          job->stamp(_clock.now());
          // The key is the id within the record, not the name under which the file lists it.
          std::string id = job->id;
          jobs.put(std::move(id), std::move(job));  // A later job of an id replaces it.
        } catch (const std::invalid_argument& error) {
          LOG.error("Failed to load scheduler state: skipped job '{}': {}", item.key(),
                    error.what());
          _file.set_damaged();
        }
      }
    }
    // Written anew from the records rather than copied from the file, so that a member which
    // reading filled in or passed over does not look like a change when forms are compared.
    Json forms = forms_of(jobs);
    return Stored{.forms = std::move(forms), .jobs = std::move(jobs)};
  } catch (const std::exception& error) {
    LOG.error("Failed to load scheduler state: {}", error.what());
    _file.set_damaged();
    return std::nullopt;
  }
}

bool Store::refresh(JobTable& jobs) {
  if (!_file.changed()) return true;
  std::optional<Stored> read = _read();
  // If nothing could be read, the file is taken to hold what it held before, so the merge keeps
  // the changes made here.
  Json theirs = read ? std::move(read->forms) : _stored_jobs;
  if (_file.damaged()) {
    // What could not be read is taken as unchanged, never as removed.
    std::vector<const Json::object_t::value_type*> unreadable;
    const std::unordered_set<std::string_view> readable = ids_of(theirs);
    for (const auto& stored : _stored_jobs.get_ref<const Json::object_t&>()) {
      if (!readable.contains(stored.first)) unreadable.push_back(&stored);
    }
    // Extended only after the search is over, as growth may move the keys that `readable` points
    // at.
    auto& members = theirs.get_ref<Json::object_t&>();
    for (const auto* stored : unreadable) members.emplace_back(stored->first, stored->second);
  }
  if (jobs.empty() && _stored_jobs.empty() && read) {
    jobs = std::move(read->jobs);  // Nothing here to merge with.
  } else {
    // With an interval last stored as 60, a 90 in the file is taken over if the table still says
    // 60; if the table was changed to 30, it stays 30.
    const Json merged = merge_records(_stored_jobs, forms_of(jobs), theirs);
    JobTable table;
    for (const auto& [id, form] : merged.items()) {
      JobPtr job = jobs.get(id);
      if (job) {
        // Overwritten in place, and only if it differs, so that holders of the pointer see the new
        // values.
        if (job->to_stored_dict() != form) *job = ScheduledJob::from_stored_dict(form);
      } else if (const JobPtr* made = read ? read->jobs.find(id) : nullptr) {
        job = *made;  // New here, so its form is the file's, as read.
      } else {
        job = std::make_shared<ScheduledJob>(ScheduledJob::from_stored_dict(form));
      }
      table.put(id, std::move(job));
    }
    jobs = std::move(table);
  }
  // The base becomes the file's version, not the merged one. Changes made here but not yet saved
  // thus still differ from it and survive the next merge.
  _stored_jobs = std::move(theirs);
  return read.has_value();
}

void Store::record(const JobExecution& execution) {
  _new_executions.push_back(execution.to_dict());
  // While saves keep failing the list would grow without end, so the oldest run gives way.
  if (_new_executions.size() > STORED_EXECUTIONS) _new_executions.erase(_new_executions.begin());
}

std::string Store::claim(const std::string& job_id, WallTime due) {
  std::string id = random_id(CLAIM_ID_LENGTH);
  _new_claims[id] = CLAIM_FIELDS.write({.job_id = job_id, .due = due, .owner = Owner::self()});
  return id;
}

void Store::release(const std::string& claim_id) {
  // A claim that never reached the file is simply forgotten; any other must be taken out by the
  // next save.
  if (_new_claims.erase(claim_id) == 0) _released.push_back(claim_id);
}

std::vector<AbandonedRun> Store::abandoned_runs() const {
  const WallTime now = _clock.now();
  std::vector<AbandonedRun> abandoned;
  for (const auto& [id, stored] : _stored_claims.items()) {
    if (std::ranges::find(_released, id) != _released.end()) continue;
    try {
      const Claim claim = read_claim(stored);
      // This also passes over the claims of this very process.
      if (claim.owner.alive()) continue;
      // A run is claimed once it is due, so a due time after now is the work of a clock set back.
      abandoned.push_back({.claim_id = id,
                           .job_id = claim.job_id,
                           .due = std::min(claim.due, now),
                           .why = fmt::format("process {} ended during its run, before the run "
                                              "was recorded",
                                              claim.owner.pid)});
    } catch (const std::invalid_argument& error) {
      // An unreadable claim has no due time to rely on, so its run counts as due now, under
      // whatever job id can still be made out.
      const Json& job_id = member(stored, "job_id");
      abandoned.push_back({.claim_id = id,
                           .job_id = job_id.is_string() ? job_id.get<std::string>() : "",
                           .due = now,
                           .why = fmt::format("the claim {} on its run cannot be read: {}", id,
                                              error_text(error))});
    }
  }
  return abandoned;
}

// Builds everything on copies and updates the members only after the write, so a failed save
// leaves the pending runs, claims and releases for the next one.
std::optional<std::string> Store::save(const JobTable& jobs) {
  try {
    Json claims = _stored_claims;
    for (const std::string& id : _released) claims.erase(id);
    for (const auto& [id, claim] : _new_claims.items()) claims[id] = claim;
    Json content = {{"jobs", forms_of(jobs)}, {"executions", Json::array()}};
    if (!claims.empty()) content["claims"] = claims;  // Left out when none, as before there were.
    // Taken after the claims are added, since adding a member may move the others and leave this
    // reference dangling.
    Json& executions = content["executions"];
    for (const Json& execution : _stored_executions) executions.push_back(execution);
    for (const Json& execution : _new_executions) executions.push_back(execution);
    if (executions.size() > STORED_EXECUTIONS) {
      // Drops the oldest: 98 stored runs and 5 new ones make 103, so the first 3 go.
      executions.erase(executions.begin(), executions.end() - STORED_EXECUTIONS);
    }
    if (const auto aside = _file.write(dump_indented(content))) {
      LOG.warning("Kept the damaged scheduler state as {}", aside->native());
    }
    _stored_jobs = std::move(content["jobs"]);
    _stored_executions = std::move(executions);
    _new_executions.clear();
    _stored_claims = std::move(claims);
    _new_claims = Json::object();
    _released.clear();
    return std::nullopt;
  } catch (const std::exception& error) {
    return failure_to_save(error);
  }
}

}  // namespace tavrel::scheduler
