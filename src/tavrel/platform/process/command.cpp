#include "tavrel/platform/process/command.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "tavrel/base/text.h"

namespace tavrel {

Command shell_command(std::string line) {
  return {.argv = {"/bin/sh", "-c", "--", std::move(line)}, .may_leave_background = true};
}

bool is_executable(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_program(std::string_view name, std::string_view search_path) {
  for (const std::string_view directory : split(search_path, ":")) {
    const fs::path candidate = fs::path(directory) / name;
    if (is_executable(candidate)) return fs::absolute(candidate);
  }
  return std::nullopt;
}

std::optional<fs::path> find_program(std::string_view name) {
  const char* search_path = std::getenv("PATH");
  return find_program(name, search_path != nullptr ? search_path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace tavrel
