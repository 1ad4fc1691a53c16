/*
 * Swaps the process's environment and working directory for those of a new temporary directory and
 * puts them back at the end. The helpers below write files and scripts, taking relative paths from
 * the working directory, which is the scratch home while one lives.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "tavrel/base/files.h"

namespace tavrel::test {

// The canonical path has no symbolic links, so it matches what the system reports as the working
// directory.
ScratchHome::ScratchHome()
    : _root(fs::canonical(make_temp_dir("tavrel_"))), _directory_before(fs::current_path()) {
  // Copied before the first change, as whole "NAME=value" strings.
  for (char** entry = environ; *entry != nullptr; ++entry) _environment_before.emplace_back(*entry);

  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                           "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                           "XDG_CACHE_HOME", "XDG_DATA_HOME", "ANTHROPIC_API_KEY",
                           "ANTHROPIC_BASE_URL", "OPENAI_API_KEY", "OPENAI_BASE_URL"}) {
    ::unsetenv(name);
  }
  fs::create_directory(_root / "home");
  fs::create_directory(_root / "tmp");
  ::setenv("HOME", (_root / "home").c_str(), 1);
  ::setenv("TMPDIR", (_root / "tmp").c_str(), 1);
  ::setenv("no_proxy", "*", 1);  // The stand-in services are on the loopback interface.
  const char* search_path = std::getenv("PATH");
  ::setenv("PATH", ("/usr/bin:" + std::string(search_path ? search_path : "/bin")).c_str(), 1);
  fs::current_path(_root / "home");
}

// Clearing first also removes variables that were added meanwhile. `tzset` makes the C library
// take up the restored time zone.
ScratchHome::~ScratchHome() {
  ::clearenv();
  for (const std::string& entry : _environment_before) {
    // The first equals sign ends the name, so "A=b=c" gives `A` the value "b=c".
    const std::size_t equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  ::tzset();
  // A destructor must not throw, so failures are dropped. The working directory lies inside
  // `_root`, so the process leaves it before it is removed.
  std::error_code ignored;
  fs::current_path(_directory_before, ignored);
  fs::remove_all(_root, ignored);
}

fs::path put_file(const fs::path& path, std::string_view content) {
  fs::path absolute = fs::absolute(path);
  fs::create_directories(absolute.parent_path());
  std::ofstream(absolute, std::ios::binary) << content;
  return absolute;
}

fs::path put_script(const fs::path& path, std::string_view body) {
  fs::path script = put_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
  return script;
}

}  // namespace tavrel::test
