/// What to start as a child process, and finding programs on the search path.
#pragma once

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/paths.h"

namespace tavrel {

struct Command {
  /// The program and its arguments. No shell reads them. A program name without a slash is looked
  /// up on the child's search path.
  std::vector<std::string> argv;
  /// Absent means the host's own.
  std::optional<fs::path> working_dir;
  /// Laid over the host's environment.
  std::map<std::string, std::string> env;
  /// Whether what the child leaves running in the background survives its orderly end, for a
  /// command whose job that is. A kill always takes all of it, and so does the host's end.
  bool may_leave_background = false;
  /// Whether what stays of its group may outlive the host too, as the clipboard's owner must.
  bool may_outlive_host = false;
  /// What the system sends the child when the host dies without having stopped it.
  int orphan_signal = SIGKILL;
};

/// Runs `line` through the system shell, which may start programs in the background.
Command shell_command(std::string line);

/// Whether `path` is a file that this user may run.
bool is_executable(const fs::path& path);

/// Where `name` lies among the colon-separated directories of `search_path`.
std::optional<fs::path> find_program(std::string_view name, std::string_view search_path);

/// Where `name` lies on the host's own search path.
std::optional<fs::path> find_program(std::string_view name);

/// Every place where `name` lies on the host's own search path, in its order. A directory that is
/// reached twice, such as /bin where it leads to /usr/bin, gives one place.
std::vector<fs::path> find_programs(std::string_view name);

/// Whether `a` and `b` are one name in one directory, however that directory is reached. A link
/// to another program is not that program: Python started through a virtual environment's link
/// sees that environment's packages.
bool is_same_program(const fs::path& a, const fs::path& b);

}  // namespace tavrel
