/*
 * Turns text into paths and back, and finds the directories that paths start from. Text enters
 * through `to_path`; `expand_home` calls it and `resolve` goes through `expand_home`, so one NUL
 * check serves the three. `resolve` then walks the parts on a stack, where a link's target is
 * pushed on top of what is still to come.
 */
#include "tavrel/base/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <ranges>
#include <string>
#include <system_error>
#include <vector>

#include "tavrel/base/accounts.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

fs::path known(const std::optional<fs::path>& home) {
  if (!home) throw ValueError("Could not determine home directory.");
  return *home;
}

constexpr int MOST_LINKS = 40;

/// Stacks the parts of `path` so that its first comes off first. A trailing slash is no part, and
/// neither is a ".".
void push_parts(const fs::path& path, std::vector<fs::path>& stack) {
  for (const fs::path& part : std::views::reverse(path)) {
    if (!part.empty() && part != ".") stack.push_back(part);
  }
}

}  // namespace

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : known(home_of_account(::getuid()));
}

fs::path to_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw ValueError("A path cannot hold a NUL character");
  }
  return name_bytes(text);
}

std::string path_text(const fs::path& path) { return name_text(path.native()); }

bool is_plain_file_name(std::string_view name) {
  // The length is spelled out because the NUL would otherwise end the literal early.
  constexpr std::string_view FORBIDDEN("/\\\0", 3);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(FORBIDDEN) == std::string_view::npos;
}

fs::path expand_home(std::string_view text) {
  fs::path path = to_path(text);
  const std::string& bytes = path.native();
  if (!bytes.starts_with('~')) return path;

  // In "~ann/x" the slash is at 4, so 3 characters give "ann". Without a slash the count runs past
  // the end, and `substr` takes all that is left.
  const std::string user = bytes.substr(1, bytes.find('/') - 1);
  fs::path home = user.empty() ? home_dir() : known(home_of_account(user));
  // "/x" has to become "x" here, since joining an absolute path would discard `home`.
  const fs::path rest = fs::path(bytes.substr(1 + user.size())).relative_path();
  return rest.empty() ? home : home / rest;
}

fs::path resolve(std::string_view text, LastLink last_link) {
  const fs::path given = expand_home(text);
  fs::path resolved = given.is_absolute() ? fs::path() : fs::current_path();
  std::vector<fs::path> pending;
  push_parts(given, pending);

  for (int links = 0; !pending.empty();) {
    const fs::path part = std::move(pending.back());
    pending.pop_back();
    // An absolute link target brings "/" as its first part, and joining that discards what was
    // resolved so far. The parent of "/" is "/", so ".." cannot climb above it.
    resolved = part == ".." ? resolved.parent_path() : resolved / part;
    if (pending.empty() && last_link == LastLink::ITSELF) break;

    std::error_code not_a_link;
    const fs::path target = fs::read_symlink(resolved, not_a_link);
    if (not_a_link) continue;
    if (++links > MOST_LINKS) throw std::system_error(ELOOP, std::generic_category(), given);
    // A relative target counts from the directory of the link, so the link's own name is dropped
    // first.
    resolved = resolved.parent_path();
    push_parts(target, pending);
  }
  return resolved;
}

fs::path installation_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace tavrel
