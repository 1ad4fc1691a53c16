#include "tavrel/core/scheduler/owner.h"

#include <fmt/format.h>
#include <unistd.h>

#include <optional>

#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::scheduler {
namespace {

/// Exact, and each member required: a claim whose owner cannot be told is abandoned.
constexpr RecordFields OWNER_FIELDS{
    RecordRules{.name = "owner", .exact = true},
    field("pid", &Owner::pid).required(),
    field("started", &Owner::started).required(),
    field("boot", &Owner::boot).required(),
};

struct Status {
  char state = '?';
  std::int64_t started = 0;
};

/// From /proc/<pid>/stat, whose second field, the program's name, may hold blanks and brackets.
std::optional<Status> status_of(pid_t pid) {
  try {
    const std::string stat = read_bytes(fmt::format("/proc/{}/stat", pid));
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    const std::string rest = stat.substr(name_end + 2);
    const std::vector<std::string_view> fields = split(rest, " ");
    constexpr std::size_t STARTED = 19;  // The 22nd field, the 3rd being the first here.
    if (fields.size() <= STARTED || fields[0].empty()) return std::nullopt;
    return Status{.state = fields[0][0], .started = std::stoll(std::string(fields[STARTED]))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string boot_id() {
  try {
    return std::string(trim(read_bytes("/proc/sys/kernel/random/boot_id")));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

const Owner& Owner::self() {
  static const Owner self = [] {
    const pid_t pid = ::getpid();
    const auto status = status_of(pid);
    return Owner{.pid = pid, .started = status ? status->started : 0, .boot = boot_id()};
  }();
  return self;
}

bool Owner::alive() const {
  if (*this == self()) return true;
  if (boot != self().boot) return false;
  const auto status = status_of(pid);
  return status && status->started == started && status->state != 'Z' && status->state != 'X';
}

Json Owner::to_dict() const { return OWNER_FIELDS.write(*this); }

Owner Owner::from_dict(const Json& dict, std::string_view path) {
  Owner owner = OWNER_FIELDS.read_stored(dict, path);
  if (owner.pid <= 0) {
    throw ValueError(fmt::format("'{}' must be above 0, not {}", key_path(path, "pid"), owner.pid));
  }
  if (owner.started < 0) {
    throw ValueError(
        fmt::format("'{}' must not be negative, not {}", key_path(path, "started"), owner.started));
  }
  return owner;
}

}  // namespace tavrel::scheduler
