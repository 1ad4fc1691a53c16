/// The components at work together in the `tavrel` program, with a stand-in for the provider.

#include <algorithm>
#include <csignal>

#include "support/expect.h"
#include "support/model_replies.h"
#include "support/processes.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/text.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The data of the first event line of that type, read already or still to come.
Json await_event(Batch& batch, const std::string& type) {
  const auto matches = [&](const Json& line) { return member(line["data"], "type") == type; };
  while (std::ranges::none_of(batch.events(), matches)) {
    if (batch.next_line().is_null()) throw std::runtime_error("No event of type " + type);
  }
  return (*std::ranges::find_if(batch.events(), matches))["data"];
}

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
  EXPECT_EQ(await_event(batch, "reply"),
            Json({{"type", "reply"},
                  {"text", "An empty desktop.\n\n📋 Actions:\n🔧 computer.screenshot\n🔧 bash"},
                  {"channel_id", "42"}}));

  const Json results = provider.requests().at(1).json()["messages"][2]["content"];
  const std::string picture = decode_base64(value_text(results[0]["content"][0]["source"]["data"]));
  EXPECT_THAT(picture, StartsWith("\x89PNG"));
  EXPECT_EQ(await_event(batch, "file")["size"], picture.size());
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
  const Json reply = await_event(batch, "reply");
  EXPECT_THAT(value_text(reply["text"]), HasSubstr("not initialized"));
  EXPECT_EQ(reply["chat_id"], "console");
}

}  // namespace
}  // namespace tavrel::test
