#include "tavrel/workers/quilden/resolve.h"

#include <string>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"

namespace tavrel::quilden {

bool is_taken(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

void require_existing(const fs::path& path, std::string_view complaint, std::string_view text) {
  if (!is_taken(path)) throw ValueError(std::string(complaint).append(": ").append(text));
}

void require_distinct(const fs::path& a, const fs::path& b) {
  if (std::error_code absent; fs::equivalent(a, b, absent)) {
    throw ValueError("'" + a.native() + "' and '" + b.native() + "' are the same file");
  }
}

fs::path resolve_file(std::string_view text, std::string_view complaint) {
  fs::path path = resolve(text);
  if (auto refusal = content_refusal(path, complaint, text)) throw ValueError(*refusal);
  return path;
}

fs::path resolve_existing(std::string_view text, std::string_view complaint, LastLink last_link) {
  fs::path path = resolve(text, last_link);
  require_existing(path, complaint, text);
  return path;
}

}  // namespace tavrel::quilden
