#include "tavrel/workers/quilden/resolve.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <system_error>
#include <vector>

#include "tavrel/base/errors.h"

namespace tavrel::quilden {
namespace {

constexpr int MOST_LINKS = 40;

/// Stacks the parts of `path` so that its first comes off first. A trailing slash is no part.
void push_parts(const fs::path& path, std::vector<fs::path>& stack) {
  for (const fs::path& part : std::views::reverse(path)) {
    if (!part.empty()) stack.push_back(part);
  }
}

}  // namespace

fs::path resolve(std::string_view text, LastLink last_link) {
  const fs::path given = expand_home(text);
  fs::path resolved = given.is_absolute() ? fs::path() : fs::current_path();
  std::vector<fs::path> pending;
  push_parts(given, pending);

  for (int links = 0; !pending.empty();) {
    const fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    resolved = part == ".." ? resolved.parent_path() : resolved / part;
    if (pending.empty() && last_link == LastLink::ITSELF) break;

    std::error_code not_a_link;
    const fs::path target = fs::read_symlink(resolved, not_a_link);
    if (not_a_link) continue;
    if (++links > MOST_LINKS) throw std::system_error(ELOOP, std::generic_category(), given);
    resolved = resolved.parent_path();
    push_parts(target, pending);
  }
  return resolved;
}

bool is_taken(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

void require_existing(const fs::path& path, std::string_view complaint, std::string_view text) {
  if (!is_taken(path)) throw ValueError(std::string(complaint).append(": ").append(text));
}

fs::path resolve_existing(std::string_view text, std::string_view complaint, LastLink last_link) {
  fs::path path = resolve(text, last_link);
  require_existing(path, complaint, text);
  return path;
}

}  // namespace tavrel::quilden
