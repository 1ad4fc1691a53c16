/// Talks to the built analysis and tool workers over their standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/expect.h"
#include "tavrel/base/json.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {

/// Sends all the commands to one process, and waits for its end.
inline ProcessResult run_worker(std::string_view worker, const std::vector<Json>& commands) {
  std::string input;
  for (const Json& command : commands) input += dump_line(command) + '\n';
  return run(system_runner().run({.argv = {installation_dir() / "workers" / worker}}, 120s, input));
}

/// Like `run_worker`, for a worker that must answer each command and then end in good order.
inline std::vector<Json> replies_of(std::string_view worker, const std::vector<Json>& commands) {
  const ProcessResult process = run_worker(worker, commands);
  EXPECT_TRUE(process.ok()) << process.errors;
  std::vector<Json> replies;
  for (const std::string_view line : split_lines(process.output))
    replies.push_back(parse_json(line));
  EXPECT_EQ(replies.size(), commands.size()) << process.output;
  replies.resize(commands.size());
  return replies;
}

inline Json reply_of(std::string_view worker, const Json& command) {
  return replies_of(worker, std::vector<Json>(1, command)).front();
}

inline std::string error_of(const Json& reply) { return value_text(member(reply, "error")); }

}  // namespace tavrel::test
