#include "tavrel/platform/process/command.h"

#include <unistd.h>

#include <algorithm>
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

namespace {

std::string_view host_search_path() {
  const char* search_path = std::getenv("PATH");
  return search_path != nullptr ? search_path : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace

std::optional<fs::path> find_program(std::string_view name) {
  return find_program(name, host_search_path());
}

std::vector<fs::path> find_programs(std::string_view name) {
  std::vector<fs::path> found;
  for (const std::string_view directory : split(host_search_path(), ":")) {
    const fs::path candidate = fs::absolute(fs::path(directory) / name);
    if (is_executable(candidate) && std::ranges::none_of(found, [&](const fs::path& known) {
          return is_same_program(known, candidate);
        })) {
      found.push_back(candidate);
    }
  }
  return found;
}

bool is_same_program(const fs::path& a, const fs::path& b) {
  const auto directory_of = [](const fs::path& program) {
    std::error_code unreadable;
    fs::path directory = fs::weakly_canonical(program.parent_path(), unreadable);
    return unreadable ? program.parent_path().lexically_normal() : directory;
  };
  return a.filename() == b.filename() && directory_of(a) == directory_of(b);
}

}  // namespace tavrel
