#include "tavrel/base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tavrel/base/errors.h"

namespace tavrel {
namespace {

fs::path home_of(const passwd* account) {
  if (account == nullptr) throw ValueError("Could not determine home directory.");
  return account->pw_dir;
}

}  // namespace

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : home_of(::getpwuid(::getuid()));
}

fs::path to_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw ValueError("A path cannot hold a NUL character");
  }
  return text;
}

fs::path expand_home(std::string_view text) {
  fs::path path = to_path(text);
  if (!text.starts_with('~')) return path;

  const std::string user(text.substr(1, text.find('/') - 1));
  fs::path home = user.empty() ? home_dir() : home_of(::getpwnam(user.c_str()));
  const fs::path rest = fs::path(text.substr(1 + user.size())).relative_path();
  return rest.empty() ? home : home / rest;
}

fs::path installation_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace tavrel
