#include "tavrel/core/scheduler/owner.h"

#include <fmt/format.h>
#include <unistd.h>

#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::scheduler {
namespace {

struct Status {
  char state = '?';
  unsigned long long started = 0;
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
    return Status{.state = fields[0][0], .started = std::stoull(std::string(fields[STARTED]))};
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

Json Owner::to_dict() const { return {{"pid", pid}, {"started", started}, {"boot", boot}}; }

std::optional<Owner> Owner::from_dict(const Json& dict) {
  if (!dict.is_object()) return std::nullopt;
  const Json& pid = member(dict, "pid");
  const Json& started = member(dict, "started");
  const Json& boot = member(dict, "boot");
  if (!pid.is_number_integer() || !started.is_number_unsigned() || !boot.is_string()) {
    return std::nullopt;
  }
  return Owner{.pid = pid.get<pid_t>(),
               .started = started.get<unsigned long long>(),
               .boot = boot.get<std::string>()};
}

}  // namespace tavrel::scheduler
