/*
 * Builds the command lines for the worker, runs it once per command and takes its JSON replies
 * apart. `result_of` and `error_of` both go through `reply_to` and `serve`, so a noisy or failing
 * exit is reported along with an unexpected reply.
 */
#include "worker.h"

#include <unistd.h>

#include "tavrel/base/text.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {
namespace {

// A raw newline in valid JSON stands only between tokens, so turning it into a space keeps the
// meaning and puts the command on one line.
Json reply_to(std::string_view command, Command worker) {
  return parse_json(serve(replace_all(command, "\n", " "), std::move(worker)));
}

}  // namespace

Command worker_command() {
  const std::string program = installation_dir() / "workers/quilden";
  if (::geteuid() != 0) return {.argv = {program}};
  // Root passes permission checks through these two capabilities; out of the bounding set, they
  // are not regained on exec.
  return {.argv = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all",
                   program}};
}

Command measured_worker() {
  Command worker = worker_command();
  worker.argv.insert(worker.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", "peak"});
  return worker;
}

// `%M` is in kilobytes and the division rounds down: 51199 gives 49.
std::size_t peak_megabytes() { return std::stoul(read_bytes("peak")) / 1024; }

std::string serve(std::string input, Command command) {
  const ProcessResult ended = run(system_runner().run(std::move(command), 120s, std::move(input)));
  EXPECT_EQ(ended.errors, "");
  EXPECT_EQ(ended.exit_code, 0);
  return ended.output;
}

Json result_of(std::string_view command) {
  const Json reply = reply_to(command, worker_command());
  EXPECT_TRUE(succeeded(reply)) << command << " gave " << dump_line(reply);
  return member(reply, "result");
}

std::string error_of(std::string_view command, Command worker) {
  const Json reply = reply_to(command, std::move(worker));
  EXPECT_FALSE(succeeded(reply)) << command << " gave " << dump_line(reply);
  return value_text(member(reply, "error"));
}

std::string here(std::string_view relative) { return fs::current_path() / relative; }

std::vector<std::string> column(const Json& records, std::string_view key) {
  std::vector<std::string> texts;
  for (const Json& record : records) texts.push_back(value_text(member(record, key)));
  return texts;
}

}  // namespace tavrel::test
