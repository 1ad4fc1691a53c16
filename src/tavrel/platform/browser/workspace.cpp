/*
 * Creates a temporary directory for browser profiles and, on destruction, clears it of processes
 * and files. Browsers are recognised by scanning /proc for command lines that name a profile below
 * the directory, so no list of started processes has to be kept.
 */
#include "tavrel/platform/browser/workspace.h"

#include <csignal>
#include <system_error>
#include <thread>

#include "tavrel/base/files.h"
#include "tavrel/base/log.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"

namespace tavrel::browser {
namespace {

constexpr Logger LOG{"tavrel.browser"};
constexpr int ATTEMPTS = 500;
constexpr auto PAUSE = 10ms;

/// Chromium puts a socket below the directory, and does not start if its path is over 107 bytes.
fs::path make_short_temp_dir() {
  constexpr std::size_t LONGEST_PARENT = 40;
  // A temporary directory whose path has 41 bytes or more is passed over for /tmp.
  const bool fits = fs::temp_directory_path().native().size() <= LONGEST_PARENT;
  return make_temp_dir(fits ? "tavrel-" : "/tmp/tavrel-");
}

std::string command_line_of(const fs::path& process) {
  try {
    return read_bytes(process / "cmdline");
  } catch (const std::system_error&) {
    return {};  // It has just ended.
  }
}

}  // namespace

Workspace::Workspace() : _path(make_short_temp_dir()) {}

Workspace::~Workspace() {
  // Kills, then looks again, because a killed process takes a moment to vanish. The pauses alone
  // allow 500 × 10 ms = 5 s before giving up, and the destructor blocks its thread meanwhile.
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const std::vector<pid_t> running = _browser_processes();
    for (const pid_t pid : running) ::kill(pid, SIGKILL);
    // Removal waits for a pass that finds no browser, since a live one could still write files
    // into the directory. If it fails, the next pass tries again.
    if (running.empty()) {
      std::error_code error;
      fs::remove_all(_path, error);
      if (!error) return;
    }
    std::this_thread::sleep_for(PAUSE);
  }
  LOG.warning("Could not remove the browser's directory {}", _path.string());
}

std::vector<pid_t> Workspace::_browser_processes() const {
  // Joining with an empty name adds a trailing slash, so /tmp/tavrel-ab does not match a browser
  // in /tmp/tavrel-abc/.
  const std::string mark = "--user-data-dir=" + (_path / "").string();
  std::vector<pid_t> found;
  std::error_code error;
  // The overloads with an error code end the scan on failure, where the others would throw into
  // the destructor.
  for (fs::directory_iterator entry("/proc", error), end; entry != end; entry.increment(error)) {
    const auto pid = parse_integer(entry->path().filename().string());
    if (pid && contains(command_line_of(entry->path()), mark)) {
      found.push_back(static_cast<pid_t>(*pid));
    }
  }
  return found;
}

}  // namespace tavrel::browser
