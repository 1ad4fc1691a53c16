#include "support/program.h"

#include <csignal>

#include "support/expect.h"
#include "support/processes.h"
#include "support/scratch.h"
#include "tavrel/base/text.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;

Json spawn_arguments(const char* worker_type, const Json& command) {
  return {{"task", {{"worker_type", worker_type}, {"command", command}}}};
}

TEST(Program, PrintsTheResultOfOneCall) {
  put_file("note.txt", "héllo");
  const auto result = run_tavrel(
      {"corvath.spawn",
       R"(task:={"worker_type": "file_edit", "command": {"action": "read", "path": "note.txt"}})"});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_THAT(result.output, testing::StartsWith("{\n  \"task_id\""));
  EXPECT_EQ(parse_json(result.output)["output"]["content"], "héllo");
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

TEST(Program, TellsFailureFromWrongUsage) {
  const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
      {{"--help"}, 0, "corvath    Runs"},
      {{"corvath", "--help"}, 0, "corvath.list_results [limit:=20]"},
      {{"corvath.spawn", R"(task:={"worker_type": "x"})"}, 1, "Unknown worker type: x"},
      {{"corvath.cancel", "task_id=a=b"}, 1, "false"},
      {{}, 2, "Usage:"},
      {{"nothing", "--help"}, 2, "Unknown component 'nothing'"},
      {{"corvath.fly"}, 2, "Unknown call 'corvath.fly'"},
      {{"corvath.spawn"}, 2, "'task' is required"},
      {{"corvath.list_results", "limit=3"}, 2, "'limit' must be an integer"},
      {{"corvath.list_results", "limit:={"}, 2, "Invalid JSON for 'limit'"},
      {{"corvath.list_results", "size:=3"}, 2, "Unknown parameter 'size'"},
      {{"corvath.list_results", "3"}, 2, "neither name=text nor name:=json"},
      {{"batch", "missing.jsonl"}, 2, "missing.jsonl"},
  };
  for (const auto& [arguments, status, text] : cases) {
    const auto result = run_tavrel(arguments);
    EXPECT_EQ(result.exit_code, status) << join(arguments, " ");
    EXPECT_THAT(result.output + result.errors, HasSubstr(text));
  }
}

TEST(Program, ABatchAnswersEveryLineAndGoesOnAfterABadOne) {
  const std::pair<std::string, std::string> exchanges[] = {
      {"not json", R"({"error": "Invalid JSON)"},
      {"[]", "must be an object"},
      {R"({"call": "corvath.fly"})", "corvath.fly"},
      {R"({"call": "corvath.list_active", "arg": {}})", "'arg'"},
      {R"({"call": "corvath.list_active", "args": {"a\u0000b": 1}})", R"('a\u0000b'"})"},
      {R"({"call": "corvath.spawn", "args": {"task": {"timeout": "9"}}})", "'timeout'"},
      {R"({"call": "corvath.list_active"})", R"({"result": []})"},
  };
  std::string input;
  for (const auto& [line, answer] : exchanges) input += "\n\n" + line;

  const auto result = run_tavrel({"batch", put_file("calls.jsonl", input)});
  const auto answers = split_lines(result.output);
  ASSERT_EQ(answers.size(), std::size(exchanges));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_THAT(answers[i], HasSubstr(exchanges[i].second));
  }
  EXPECT_EQ(result.exit_code, 1);
}

TEST(Program, ABatchAnswersAtOnceAndKeepsItsComponents) {
  Batch batch;
  const Json spawned =
      batch.call("corvath.spawn", spawn_arguments("file_edit", {{"action", "list"}}));
  EXPECT_EQ(batch.call("corvath.get_result", {{"task_id", spawned["result"]["task_id"]}}), spawned);
  EXPECT_EQ(batch.finish(), 0);
}

TEST(Program, LeavesNoWorkerBehindHoweverItIsEnded) {
  const std::string busy =
      "import os, time\nprint(os.getpid(), file=open('pid', 'w'), flush=True)\ntime.sleep(600)";
  for (const auto& [signal, status] : {std::pair{SIGINT, 1}, {SIGKILL, -SIGKILL}}) {
    Batch batch;
    batch.send("corvath.spawn",
               spawn_arguments("custom", {{"action", "run_inline"}, {"code", busy}}));
    const pid_t worker = wait_for_pid("pid");
    EXPECT_EQ(batch.finish(signal), status);
    EXPECT_TRUE(eventually([&] { return !is_running(worker); })) << signal;
    fs::remove("pid");
  }
}

}  // namespace
}  // namespace tavrel::test
