/// What a stand-in for the Messages API answers.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace tavrel::test {

inline constexpr const char* API_KEY = "sk-test-secret";

inline Json says(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

inline Json uses(const std::string& id, const std::string& tool, const Json& input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", tool}, {"input", input}};
}

/// `model_reply(says("Looking."), uses("t1", "bash", {{"command", "ls"}}))`
template <typename... Blocks>
HttpReply model_reply(const Blocks&... blocks) {
  return {.body = dump_line({{"content", Json::array_t{blocks...}}, {"stop_reason", "end_turn"}})};
}

/// Asks for a retry at once, if the status allows one.
inline HttpReply refusal(int status, const std::string& message = "No.") {
  return {.status = status,
          .body = dump_line({{"error", {{"message", message}}}}),
          .headers = {{"Retry-After", "0"}}};
}

/// Points this test, and the programs that it starts, at `server`.
inline void use_as_provider(const HttpServer& server) {
  ::setenv("ANTHROPIC_BASE_URL", server.url().c_str(), 1);
  ::setenv("ANTHROPIC_API_KEY", API_KEY, 1);
}

}  // namespace tavrel::test
