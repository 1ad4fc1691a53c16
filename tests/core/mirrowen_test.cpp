#include "tavrel/core/mirrowen/mirrowen.h"

#include "support/expect.h"
#include "support/instant_clock.h"
#include "support/model_replies.h"
#include "support/processes.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::mirrowen {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::StartsWith;

const HttpReply FINISHED = model_reply(says("Finished."));
const Json CLICK = uses("t1", "computer", {{"action", "left_click"}, {"coordinate", {1, 2}}});
const Json LOOK = uses("t2", "computer", {{"action", "screenshot"}});

/// Shows a picture, and echoes every other action.
class EchoingExecutor final : public Executor {
 public:
  Async<Json> get_tool_definition() override { co_return Json{{"name", "computer"}}; }

  Async<ActionResult> execute_action(std::string action, Json params) override {
    actions.push_back(action);
    if (action == "screenshot") co_return ActionResult::image("UE5H", "latest.png");
    co_return ActionResult::text(action + " " + quoted_text(params));
  }

  std::vector<std::string> actions;
};

class MirrowenTask : public testing::Test {
 protected:
  void script(std::vector<HttpReply> replies, int max_iterations = Mirrowen::MAX_ITERATIONS) {
    provider = std::make_unique<HttpServer>(std::move(replies));
    use_as_provider(*provider);
    loop = std::make_unique<Mirrowen>(API_KEY, Mirrowen::DEFAULT_MODEL, executor, max_iterations,
                                      system_runner(), clock);
  }

  /// Calls `action` while the task waits at an event of that type.
  void at(const std::string& type, const std::function<void()>& action) {
    loop->on_event([=](const HalveryEvent& event) -> Async<> {
      if (event.type == type) action();
      co_return;
    });
  }

  HalveryEvent run_task(const std::string& task = "Tidy up") {
    events = Json::array();
    return run(loop->run_task(task, [&](const HalveryEvent& event) -> Async<> {
      events.push_back(event.to_dict());
      co_return;
    }));
  }

  [[nodiscard]] std::string event_types() const {
    std::vector<std::string> types;
    for (const Json& event : events) types.push_back(event["type"]);
    return join(types, " ");
  }

  InstantClock clock;
  std::shared_ptr<EchoingExecutor> executor = std::make_shared<EchoingExecutor>();
  std::unique_ptr<HttpServer> provider;
  std::unique_ptr<Mirrowen> loop;
  Json events;
};

TEST_F(MirrowenTask, CarriesOutEachToolAndSendsTheResultsBack) {
  const Json thought = {{"type", "thinking"}, {"thinking", "Hm."}};
  const Json unknown = uses("t3", "browser", Json::object());
  script(
      {refusal(429), model_reply(says("A"), CLICK, says("B"), thought, LOOK, unknown), FINISHED});

  EXPECT_EQ(run_task().to_dict(), events.back());
  EXPECT_EQ(events, parse_json(R"([
    {"type": "thinking", "message": "Starting task: Tidy up"},
    {"type": "iteration", "number": 1, "max": 50},
    {"type": "text", "content": "A"},
    {"type": "text", "content": "B"},
    {"type": "tool_call", "id": "t1", "tool": "computer",
     "input": {"action": "left_click", "coordinate": [1, 2]}},
    {"type": "tool_result", "id": "t1", "tool": "computer",
     "result": {"type": "text", "text": "left_click {'coordinate': [1, 2]}"}},
    {"type": "tool_call", "id": "t2", "tool": "computer", "input": {"action": "screenshot"}},
    {"type": "tool_result", "id": "t2", "tool": "computer",
     "result": {"type": "image", "base64": "UE5H", "media_type": "image/png",
                "saved_to": "latest.png"}},
    {"type": "tool_call", "id": "t3", "tool": "browser", "input": {}},
    {"type": "tool_result", "id": "t3", "tool": "browser",
     "result": {"type": "error", "error": "Unknown tool: browser"}},
    {"type": "iteration", "number": 2, "max": 50},
    {"type": "text", "content": "Finished."},
    {"type": "done", "iterations": 2, "message": "Task completed"}])"));
  EXPECT_THAT(clock.sleeps(), ElementsAre(0, 0.5, 0.5, 0.5));
  EXPECT_FALSE(loop->is_running());

  const ReceivedRequest request = provider->requests().at(2);
  EXPECT_EQ(request.method + " " + request.path, "POST /v1/messages");
  EXPECT_THAT(request.headers, testing::IsSupersetOf(decltype(request.headers){
                                   {"x-api-key", API_KEY},
                                   {"anthropic-version", "2023-06-01"},
                                   {"anthropic-beta", "computer-use-2025-01-24"},
                                   {"content-type", "application/json"}}));
  Json body = request.json();
  EXPECT_THAT(value_text(body["system"]), StartsWith("You are Tavrel"));
  EXPECT_EQ(body["messages"][1]["content"],
            Json::array({says("A"), CLICK, says("B"), {{"type", "thinking"}}, LOOK, unknown}));
  body.erase("system");
  body["messages"][1].erase("content");
  EXPECT_EQ(body, parse_json(R"({
    "model": "claude-sonnet-4-6", "max_tokens": 4096,
    "tools": [{"name": "computer"}, {"type": "bash_20250124", "name": "bash"},
              {"type": "text_editor_20250124", "name": "str_replace_editor"}],
    "messages": [
      {"role": "user", "content": "Tidy up"},
      {"role": "assistant"},
      {"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "t1", "content": "left_click {'coordinate': [1, 2]}"},
        {"type": "tool_result", "tool_use_id": "t2", "content": [{"type": "image",
         "source": {"type": "base64", "media_type": "image/png", "data": "UE5H"}}]},
        {"type": "tool_result", "tool_use_id": "t3", "content": "Unknown tool: browser",
         "is_error": true}]}]})"));

  EXPECT_EQ(run_task("Next").data["iterations"], 1);
  EXPECT_EQ(provider->requests().back().json()["messages"],
            parse_json(R"([{"role": "user", "content": "Next"}])"));
}

TEST_F(MirrowenTask, EndsWithAnErrorEventWhenItCannotGoOn) {
  struct Case {
    HttpReply reply;
    int max_iterations;
    std::size_t requests;
    std::string message;
  };
  const std::vector<Case> cases{
      {.reply = refusal(401, "Bad key"),
       .max_iterations = 5,
       .requests = 1,
       .message = "API error: HTTP 401: Bad key"},
      {.reply = refusal(400, std::string("Bad\0 model", 10)),
       .max_iterations = 5,
       .requests = 1,
       .message = std::string("API error: HTTP 400: Bad\0 model", 31)},
      {.reply = {.body = "<html>"},
       .max_iterations = 5,
       .requests = 1,
       .message = "API error: Malformed reply: it is not JSON"},
      {.reply = model_reply(CLICK),
       .max_iterations = 2,
       .requests = 2,
       .message = "Reached maximum iterations (2). Task may be incomplete."},
      {.reply = FINISHED,
       .max_iterations = 0,
       .requests = 0,
       .message = "Reached maximum iterations (0). Task may be incomplete."},
  };
  for (const auto& [reply, max_iterations, requests, message] : cases) {
    script({reply}, max_iterations);
    EXPECT_EQ(run_task().to_dict(), Json({{"type", "error"}, {"message", message}}));
    EXPECT_EQ(provider->requests().size(), requests) << message;
  }
}

TEST_F(MirrowenTask, WrongInputFromTheModelDoesNotEndIt) {
  script({model_reply(uses("t1", "computer", {{"action", 5}}),
                      uses("t2", "str_replace_editor", {{"command", "view"}, {"path", 5}})),
          FINISHED});
  EXPECT_EQ(run_task().type, "done");
  const Json results = provider->requests().at(1).json()["messages"][2]["content"];
  EXPECT_EQ(member(results.at(0), "is_error"), true);
  EXPECT_EQ(member(results.at(1), "is_error"), true);
}

TEST_F(MirrowenTask, EditsAFileInItsOwnLineEndsAndShowsOutputThatIsNotUtf8) {
  const fs::path notes = put_file(home_dir() / "notes.txt", "one\r\ntwo\r\n");
  const auto editor = [](const std::string& id, Json input) {
    input["path"] = "~/notes.txt";
    return uses(id, "str_replace_editor", input);
  };
  script({model_reply(editor("t1", {{"command", "view"}})),
          model_reply(
              editor("t2",
                     {{"command", "str_replace"}, {"old_str", "two\n"}, {"new_str", "2\nthree\n"}}),
              editor("t3", {{"command", "insert"}, {"insert_line", 0}, {"new_str", "zero"}}),
              uses("t4", "bash", {{"command", R"(printf 'caf\351')"}})),
          FINISHED});
  EXPECT_EQ(run_task().type, "done");

  EXPECT_EQ(read_bytes(notes), "zero\r\none\r\n2\r\nthree\r\n");
  std::vector<std::string> results;
  for (const Json& event : events) {
    if (event["type"] == "tool_result") results.push_back(event["result"]["text"]);
  }
  EXPECT_THAT(results, ElementsAre("Contents of ~/notes.txt:\n   1 | one\n   2 | two",
                                   "Replaced text in ~/notes.txt",
                                   "Inserted text at line 0 in ~/notes.txt", "caf\uFFFD"));
}

TEST_F(MirrowenTask, NoEventHoldsTheKey) {
  const std::string key = API_KEY;
  script({model_reply(uses("t1", "bash", {{"command", "echo KEY=" + key}})),
          model_reply(says("It is " + key))});
  run_task("Store " + key);

  EXPECT_THAT(dump_line(events), testing::Not(testing::HasSubstr(key)));
  EXPECT_EQ(events.at(3)["result"]["text"], "KEY=[key]\n");
  EXPECT_EQ(provider->requests().at(1).json()["messages"][2]["content"][0]["content"],
            "KEY=" + key + "\n");
}

TEST_F(MirrowenTask, StopLetsTheToolsOfTheReplyInHandFinish) {
  script({model_reply(CLICK, LOOK)});
  loop->stop();  // Before the task, so it does not count.
  at("tool_call", [&] { loop->stop(); });

  EXPECT_EQ(run_task().data["message"], "Task cancelled by user");
  EXPECT_EQ(event_types(),
            "thinking iteration tool_call tool_result tool_call tool_result cancelled");
  EXPECT_EQ(loop->iteration_count(), 1);
}

TEST_F(MirrowenTask, AHandlersErrorAbandonsItBeforeTheToolRuns) {
  script({model_reply(CLICK)});
  at("tool_call", [] { throw std::runtime_error("Not that"); });

  EXPECT_EQ(error_from([&] { run_task(); }), "Not that");
  EXPECT_TRUE(executor->actions.empty());
  EXPECT_FALSE(loop->is_running());
}

TEST_F(MirrowenTask, CancellingItKillsWhatItsCommandStarted) {
  script({model_reply(uses("t1", "bash", {{"command", "sleep 600 & echo $! > pid; wait"}}))});
  Background task(loop->run_task("Wait"));
  const pid_t sleeper = wait_for_pid(home_dir() / "pid");
  EXPECT_TRUE(loop->is_running());

  task.cancel();
  EXPECT_THROW(task.get(), Cancelled);
  EXPECT_TRUE(eventually([&] { return !is_running(sleeper); }));
  EXPECT_FALSE(loop->is_running());
}

}  // namespace
}  // namespace tavrel::mirrowen
