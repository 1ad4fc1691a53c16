/// Where skills keep their files, and the logger they all write to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/base/log.h"
#include "tavrel/base/paths.h"

namespace tavrel::skarn {

inline constexpr Logger LOG{"tavrel.skills.skarn"};

inline fs::path skills_dir() { return home_dir() / ".tavrel" / "skills"; }
inline fs::path state_dir() { return home_dir() / ".tavrel" / "skill_state"; }
inline fs::path output_dir() { return home_dir() / ".tavrel" / "skill_output"; }

/// The cookies and storage that the browsers of all skills start from.
inline fs::path session_file() { return home_dir() / ".tavrel" / "browser_session" / "state.json"; }

/// A skill's name goes into paths, so it must be a plain file name. Says so when it is not.
inline std::optional<std::string> skill_name_problem(std::string_view name) {
  constexpr std::string_view FORBIDDEN("/\\\0", 3);
  const bool is_plain = !name.empty() && name != "." && name != ".." &&
                        name.find_first_of(FORBIDDEN) == std::string_view::npos;
  if (is_plain) return std::nullopt;
  return fmt::format("Invalid skill name {}: it must be a plain file name", quoted_text(name));
}

}  // namespace tavrel::skarn
