/// Where skills keep their files, and the logger they all write to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/base/log.h"
#include "tavrel/base/paths.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::skarn {

inline constexpr Logger LOG{"tavrel.skills.skarn"};

inline fs::path skills_dir() { return assistant::tavrel_dir() / "skills"; }
inline fs::path state_dir() { return assistant::tavrel_dir() / "skill_state"; }
inline fs::path output_dir() { return assistant::tavrel_dir() / "skill_output"; }

/// The cookies and storage that the browsers of all skills start from.
inline fs::path session_file() {
  return assistant::tavrel_dir() / "browser_session" / "state.json";
}

/// A skill's name goes into paths, so it must be a plain file name. Says so when it is not.
inline std::optional<std::string> skill_name_problem(std::string_view name) {
  if (is_plain_file_name(name)) return std::nullopt;
  return fmt::format("Invalid skill name {}: it must be a plain file name", quoted_text(name));
}

}  // namespace tavrel::skarn
