/*
 * Learns about processes from `/proc` and from files in which scripts note their ids.
 */
#include "support/processes.h"

#include <fmt/format.h>

#include <system_error>

#include "support/expect.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::test {

bool is_running(pid_t pid) {
  try {
    // A zombie still has its entry in `/proc` until its parent collects it, but it has ended.
    return !contains(read_bytes(fmt::format("/proc/{}/status", pid)), "State:\tZ");
  } catch (const std::system_error&) {
    return false;
  }
}

pid_t wait_for_pid(const fs::path& path) {
  // The closing newline shows that the number is complete and not half written.
  if (!eventually([&] { return fs::exists(path) && read_bytes(path).ends_with('\n'); })) {
    throw TimeoutError("no process id in " + path.string());
  }
  return std::stoi(read_bytes(path));
}

}  // namespace tavrel::test
