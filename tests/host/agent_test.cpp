/// The components at work together in the `tavrel` program, with a stand-in for the provider.

#include <fmt/format.h>

#include <algorithm>
#include <csignal>

#include "support/expect.h"
#include "support/model_replies.h"
#include "support/processes.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/files.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(MirrowenCall, PrintsEachEventAndReturnsTheLast) {
  const Json create = {{"command", "create"}, {"path", "note"}, {"file_text", "Hi"}};
  const HttpServer provider(
      {model_reply(uses("t1", "str_replace_editor", create)), model_reply(says("Written."))});
  use_as_provider(provider);

  Batch batch;
  const Json answer = batch.call("mirrowen.run_task", {{"user_message", "Write a note"}});
  EXPECT_EQ(answer["result"]["type"], "done");
  ASSERT_EQ(batch.events().size(), 7);
  EXPECT_EQ(batch.events().back(), Json({{"event", "mirrowen"}, {"data", answer["result"]}}));
  EXPECT_TRUE(fs::exists("note"));
  EXPECT_EQ(batch.finish(), 0);
}

TEST(MirrowenCall, FailsWithoutAKeyOrWithAWrongOneAndNeverShowsIt) {
  const auto run_task = [] { return run_tavrel({"mirrowen.run_task", "user_message=Hi"}); };
  const ProcessResult keyless = run_task();
  EXPECT_EQ(keyless.exit_code, 1);
  EXPECT_THAT(keyless.errors, HasSubstr("ANTHROPIC_API_KEY"));

  const HttpServer provider(std::vector{refusal(401, std::string("Unknown key ") + API_KEY)});
  use_as_provider(provider);
  const ProcessResult refused = run_task();
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.output, HasSubstr("API error: HTTP 401"));
  EXPECT_THAT(refused.output + refused.errors, Not(HasSubstr(API_KEY)));
}

TEST(Chat, GetsTheScreenshotTheWordsAndTheActions) {
  const VirtualDisplay display;
  const HttpServer provider({model_reply(uses("t1", "computer", {{"action", "screenshot"}}),
                                         uses("t2", "bash", {{"command", "true"}})),
                             model_reply(says("An empty desktop."))});
  use_as_provider(provider);

  Batch batch;
  batch.call("vashtig.start");
  batch.call("vashtig.receive", {{"text", "Look"}, {"metadata", {{"channel_id", "42"}}}});
  EXPECT_EQ(batch.await_event("text"),
            Json({{"type", "reply"},
                  {"text", "An empty desktop.\n\n📋 Actions:\n🔧 computer.screenshot\n🔧 bash"},
                  {"channel_id", "42"}}));

  const Json results = provider.requests().at(1).json()["messages"][2]["content"];
  const std::string picture = decode_base64(value_text(results[0]["content"][0]["source"]["data"]));
  EXPECT_THAT(picture, StartsWith("\x89PNG"));
  EXPECT_EQ(batch.await_event("caption")["size"], picture.size());
  EXPECT_EQ(batch.finish(), 0);
}

TEST(Chat, WithoutAKeySaysThatThereIsNoAgent) {
  Batch batch;
  const Json message = {{"text", "Hello"}};
  EXPECT_THAT(value_text(batch.call("pellory.receive", message)["error"]),
              HasSubstr("not running"));

  batch.call("pellory.start");
  EXPECT_EQ(batch.call("pellory.is_running")["result"], true);
  batch.call("pellory.receive", message);
  const Json reply = batch.await_event("text");
  EXPECT_THAT(value_text(reply["text"]), HasSubstr("not initialized"));
  EXPECT_EQ(reply["chat_id"], "console");
}

/// A chat message, a due job and three workers, each inside a shell command that starts a child
/// and lasts until the file "go" appears.
class AllAtOnce : public testing::Test {
 protected:
  static HttpReply play_the_model(const ReceivedRequest& request) {
    const Json messages = request.json()["messages"];
    const std::string prompt = messages[0]["content"];
    if (messages.size() > 1) return model_reply(says(prompt + " is done"));
    const std::string command =
        fmt::format("(until [ -e go ]; do sleep 0.05; done) & echo $! > {}.pid; wait", prompt);
    return model_reply(uses("t1", "bash", {{"command", command}}));
  }

  void SetUp() override {
    use_as_provider(provider);
    batch = std::make_unique<Batch>();
    batch->call("pellory.start");
    batch->call("pellory.receive", {{"text", "chat"}});
    batch->call("scheduler.add_job",
                {{"job", {{"id", "j"}, {"prompt", "job"}, {"job_type", "once"}, {"next_run", 1}}}});
    batch->call("scheduler.start");
    for (const char* worker : {"w1", "w2", "w3"}) {
      batch->call("brannock.submit", {{"task", {{"id", worker}, {"prompt", worker}}}});
    }
    for (const std::string prompt : {"chat", "job", "w1", "w2", "w3"}) {
      children.push_back(wait_for_pid(prompt + ".pid"));
    }
    ASSERT_TRUE(std::ranges::all_of(children, is_running));
  }

  static Json store() { return parse_json(read_bytes(".tavrel/scheduler.json")); }

  HttpServer provider{play_the_model};
  std::unique_ptr<Batch> batch;
  std::vector<pid_t> children;
};

TEST_F(AllAtOnce, EachFinishesWithItsOwnAnswer) {
  put_file("go", "");

  for (const std::string worker : {"w1", "w2", "w3"}) {
    const Json status = batch->call("brannock.wait_for", {{"task_id", worker}})["result"];
    EXPECT_EQ(member(status, "result"), worker + " is done");
  }
  EXPECT_THAT(value_text(batch->await_event("text")["text"]), StartsWith("chat is done"));
  EXPECT_EQ(batch->await_event("execution")["execution"]["result"], "job is done");
  EXPECT_EQ(batch->finish(), 0);
  EXPECT_EQ(store()["executions"].at(0)["success"], true);
}

TEST_F(AllAtOnce, SigtermLeavesNoChildAndAReadableStore) {
  EXPECT_EQ(batch->finish(SIGTERM), -SIGTERM);

  EXPECT_TRUE(eventually([&] { return std::ranges::none_of(children, is_running); }));
  EXPECT_EQ(provider.requests().size(), children.size());
  EXPECT_EQ(store()["executions"].at(0)["success"], false);
  EXPECT_EQ(Batch().call("scheduler.get_job", {{"job_id", "j"}})["result"]["prompt"], "job");
}

}  // namespace
}  // namespace tavrel::test
