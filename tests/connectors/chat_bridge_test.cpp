#include "connectors/bridge_fixture.h"

namespace tavrel::connectors {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

INSTANTIATE_TEST_SUITE_P(Both, Bridge, testing::ValuesIn(SERVICES),
                         [](const auto& service) { return service.param.bridge; });

const std::string NO_RESPONSE =
    "I received your message but had no response to give. Could you try rephrasing?";

AgentEvent says(const std::string& content) {
  return {.type = "text", .data = {{"content", content}}};
}
AgentEvent calls(const std::string& tool, const Json& arguments = Json::object()) {
  return {.type = "tool_call", .data = {{"tool", tool}, {"arguments", arguments}}};
}
AgentEvent shows(const std::string& base64) {
  return {.type = "tool_result", .data = {{"screenshot", true}, {"image_base64", base64}}};
}

std::string repeat(const std::string& text, std::size_t times) {
  return join(std::vector(times, text), "");
}

TEST_P(Bridge, ComposesTheReplyFromTheEventsOfTheAgent) {
  struct Case {
    std::string name;
    std::vector<AgentEvent> events;
    std::string reply;
    std::optional<std::string> failure;
    bool answered = true;  ///< Whether the chat got the agent's answer.
  };
  const std::string eight_actions = "✅ Done!\n\n📋 Actions:" + repeat("\n🔧 pc", 8);
  const std::vector<Case> cases = {
      {.name = "nothing", .events = {}, .reply = NO_RESPONSE},
      {.name = "bookkeeping and blanks",
       .events = {calls("plan"), calls("memory"), says(" \n")},
       .reply = NO_RESPONSE},
      {.name = "texts, also after done",
       .events = {says(" a"), says(""), {.type = "done"}, says("b ")},
       .reply = "a\nb"},
      {.name = "actions",
       .events = {calls("pc", {{"operation", "click"}}), says("ok"), {.type = "tool_call"}},
       .reply = "ok\n\n📋 Actions:\n🔧 pc.click\n🔧 "},
      {.name = "eight actions", .events = std::vector(8, calls("pc")), .reply = eight_actions},
      {.name = "nine actions",
       .events = std::vector(9, calls("pc")),
       .reply = eight_actions + "\n... and 1 more"},
      {.name = "error events",
       .events = {{.type = "error", .data = {{"message", "no"}}}, {.type = "error"}},
       .reply = "⚠️ no\n⚠️ Unknown error",
       .answered = false},
      {.name = "a screenshot", .events = {shows("cG5n")}, .reply = "✅ Done!"},
      {.name = "a broken screenshot", .events = {shows("cG5")}, .reply = NO_RESPONSE},
      {.name = "a failing agent",
       .events = {says("a"), calls("pc")},
       .reply = "a\n⚠️ Processing error: " + repeat("é", 300) + "\n\n📋 Actions:\n🔧 pc",
       .failure = repeat("é", 301),
       .answered = false},
  };
  run(bridge->start());
  for (const Case& row : cases) {
    agent->events = row.events;
    agent->failure = row.failure;
    const int unanswered = bridge->unanswered();
    EXPECT_EQ(ask(row.name), row.reply) << row.name;
    run(bridge->wait_idle());
    EXPECT_EQ(bridge->unanswered() - unanswered, row.answered ? 0 : 1) << row.name;
  }
}

TEST_P(Bridge, SpeaksInTheTermsOfItsService) {
  const Service& service = GetParam();
  agent->events = {calls("plan"), calls("pc"), shows("cG-5n"), says("é")};
  run(bridge->start());
  ask("hello",
      {{service.address_key, 7}, {service.sender_key, "Ann"}, {service.display_key, "Ann"}});

  EXPECT_THAT(chat->calls, ElementsAre("start", "typing 7", "typing 7",
                                       service.picture_call + " 7 📸 Screenshot png",
                                       "message 7 " + service.parse_mode));
  ASSERT_EQ(screen->records.size(), 5U);
  EXPECT_EQ(screen->records.front(), Json({{"type", service.key + "_message"},
                                           {"content", service.heading + " (Ann): hello"},
                                           {"source", service.key}}));
  EXPECT_EQ(screen->records.back(), says("é").to_dict());
  const std::string info = "info tavrel.connectors." + to_lower(service.bridge) + ": ";
  EXPECT_THAT(log.lines(), Contains(info + "Queuing " + service.name + " message from Ann: hello"));
  EXPECT_THAT(log.lines(), Contains(info + "Reply sent to " + service.name + " (msg_ids=[1])"));
}

TEST_P(Bridge, RepliesToTheDefaultChatOrNotAtAllWhenTheMessageNamesNone) {
  run(bridge->start());
  ask("hello", {{GetParam().address_key, 0}});
  EXPECT_EQ(chat->calls.back(), "message home " + GetParam().parse_mode);

  chat->fallback = nullptr;
  run(chat->handler("again", Json::object()));
  EXPECT_TRUE(test::eventually([&] { return logged("no " + GetParam().address_key); }));
  EXPECT_EQ(chat->replies.size(), 1U);
}

TEST_P(Bridge, HandlesOneMessageAtATimeAndKeepsTheQueueOverARestart) {
  agent->gate.clear();
  run(bridge->start());
  for (const char* text : {"one", "two", "three"}) run(chat->handler(text, Json::object()));
  test::settle();
  EXPECT_THAT(agent->prompts, ElementsAre("one"));

  run(bridge->stop());
  EXPECT_FALSE(bridge->is_running());
  run(chat->handler("four", Json::object()));
  agent->gate.set();
  test::settle();
  EXPECT_THAT(chat->replies, IsEmpty());

  run(bridge->start());
  EXPECT_TRUE(test::eventually([&] { return chat->replies.size() == 3; }));
  EXPECT_THAT(agent->prompts, ElementsAre("one", "two", "three", "four"));
}

TEST_P(Bridge, TellsWhenNoMessageWaitsOrIsInHand) {
  agent->gate.clear();
  run(bridge->start());
  run(bridge->stop());
  run(chat->handler("kept for the start", Json::object()));
  run(bridge->wait_idle());  // A bridge that is not running answers none.

  run(bridge->start());
  run(chat->handler("two", Json::object()));
  test::Background<void> idle(bridge->wait_idle());
  test::settle();
  EXPECT_FALSE(idle.done());
  agent->gate.set();
  idle.get();
  EXPECT_EQ(chat->replies.size(), 2U);
  EXPECT_EQ(bridge->unanswered(), 0);
}

TEST_P(Bridge, ThatIsDestroyedMidAnswerLeavesAHarmlessHandlerBehind) {
  agent->gate.clear();
  run(bridge->start());
  for (const char* text : {"one", "two"}) run(chat->handler(text, Json::object()));
  test::settle();
  bridge.reset();
  run(chat->handler("three", Json::object()));
  agent->gate.set();
  test::settle();

  // And one that is destroyed while it waits for a message.
  bridge = GetParam().make(gateway);
  run(bridge->start());
  test::settle();
  bridge.reset();
  run(chat->handler("four", Json::object()));
  test::settle();
  EXPECT_THAT(agent->prompts, ElementsAre("one"));
  EXPECT_THAT(chat->replies, IsEmpty());
}

TEST_P(Bridge, ApologizesForAFailureAndGoesOnEvenIfTheApologyFails) {
  run(bridge->start());
  chat->errors = {{"typing", repeat("é", 600)}};
  EXPECT_EQ(ask("one"), "⚠️ Sorry, I encountered an error:\n" + repeat("é", 500));

  chat->errors["message"] = "offline";
  run(chat->handler("two", Json::object()));
  EXPECT_TRUE(test::eventually([&] { return logged("offline"); }));

  chat->errors.clear();
  screen->broken = true;
  agent->events = {says("still here")};
  EXPECT_EQ(ask("three"), "still here");

  gateway.agent = nullptr;
  EXPECT_THAT(ask("four"), testing::StartsWith("⚠️ Tavrel agent is not initialized."));
  run(bridge->wait_idle());
  EXPECT_EQ(bridge->unanswered(), 2) << "The first two";
}

TEST_P(Bridge, KeepsAScreenshotPrivateAndLeavesNoFileHoweverTheSendingEnds) {
  agent->events = {shows("cG5n")};
  run(bridge->start());
  EXPECT_EQ(ask("sent"), "✅ Done!");
  EXPECT_EQ(chat->picture_permissions, fs::perms::owner_read | fs::perms::owner_write);

  chat->accepts_pictures = false;
  EXPECT_EQ(ask("refused"), NO_RESPONSE);
  chat->errors = {{GetParam().picture_call, "too large"}};
  EXPECT_EQ(ask("thrown"), NO_RESPONSE);
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));

  chat->upload_gate.clear();
  run(chat->handler("cancelled", Json::object()));
  ASSERT_TRUE(test::eventually([] { return !fs::is_empty(fs::temp_directory_path()); }));
  run(bridge->stop());
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

TEST_P(Bridge, StartsOnceAndOnlyWithAWorkingConnector) {
  chat->configured = false;
  run(bridge->start());
  EXPECT_TRUE(logged("Cannot start " + GetParam().bridge));

  chat->configured = true;
  chat->errors = {{"start", "bad token"}};
  EXPECT_EQ(test::error_from([&] { run(bridge->start()); }), "bad token");
  EXPECT_FALSE(bridge->is_running());

  chat->errors.clear();
  run(bridge->start());
  run(bridge->start());
  EXPECT_TRUE(bridge->is_running());
  run(bridge->stop());
  run(bridge->stop());
  EXPECT_THAT(chat->calls, ElementsAre("start", "stop", "stop"));
}

}  // namespace
}  // namespace tavrel::connectors
