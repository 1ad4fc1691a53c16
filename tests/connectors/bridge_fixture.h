/// A bridge of either service, between stand-ins for the chat, the agent and the user interface.
#pragma once

#include <algorithm>
#include <map>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/connectors/pellory.h"
#include "tavrel/connectors/vashtig.h"

namespace tavrel::connectors {

using assistant::AgentEvent;
using assistant::ChatAddress;
using assistant::SendResult;

// Writes down the calls made to it and can fail in two ways: a call named in errors throws, while
// accepts_pictures set to false makes an upload return without success.
struct FakeChat : assistant::ChatConnector {
  // Open from the start, so uploads pass without a test having to do anything.
  FakeChat() { upload_gate.set(); }

  [[nodiscard]] bool is_configured() const override { return configured; }
  [[nodiscard]] ChatAddress default_address() const override { return fallback; }
  // Kept so that Bridge::ask can call it, as if a message had come in from the chat.
  void set_message_handler(assistant::MessageHandler given) override { handler = std::move(given); }
  Async<> start() override { return record("start"); }
  Async<> stop() override { return record("stop"); }
  Async<> send_typing(ChatAddress to) override { return record("typing", " " + value_text(to)); }

  Async<SendResult> send_message(std::string text, ChatAddress to,
                                 std::optional<std::string> mode) override {
    // Recorded before the reply is kept, so a message that is made to fail leaves nothing in
    // replies.
    co_await record("message", fmt::format(" {} {}", value_text(to), quoted_text(mode)));
    replies.push_back(text);
    co_return SendResult{.success = true, .message_ids = Json::array({1})};
  }
  Async<SendResult> send_file(fs::path path, std::string caption, ChatAddress to) override {
    return upload("file", path, caption, to);
  }
  Async<SendResult> send_photo(fs::path path, std::string caption, ChatAddress to) override {
    return upload("photo", path, caption, to);
  }

  Async<SendResult> upload(std::string call, fs::path path, std::string caption, ChatAddress to) {
    // The file is looked at after the wait, so a caller that removed it before the upload had
    // ended would be found out.
    co_await upload_gate.wait();
    picture_permissions = fs::status(path).permissions();
    co_await record(call, fmt::format(" {} {} {}", value_text(to), caption, read_bytes(path)));
    co_return SendResult{.success = accepts_pictures};
  }

  // Yields first, so that the caller really is suspended as it would be by a network call. A call
  // that throws is not added to calls, which therefore holds the successful ones.
  Async<> record(std::string call, std::string details = "") {
    co_await yield_now();
    if (errors.contains(call)) throw std::runtime_error(errors[call]);
    calls.push_back(call + details);
  }

  bool configured = true;
  bool accepts_pictures = true;
  ChatAddress fallback = "home";
  std::map<std::string, std::string> errors;  ///< What each call throws.
  Event upload_gate;

  assistant::MessageHandler handler;
  std::vector<std::string> calls;
  std::vector<std::string> replies;
  fs::perms picture_permissions{};
};

struct OneConnector : assistant::ConnectorManager {
  // A name other than the key gives null, as for a service that is not there.
  [[nodiscard]] std::shared_ptr<assistant::ChatConnector> get(
      std::string_view name) const override {
    return name == key ? connector : nullptr;
  }

  std::string key;
  std::shared_ptr<assistant::ChatConnector> connector;
};

struct ScriptedAgent : assistant::Agent {
  ScriptedAgent() { gate.set(); }

  Async<> process_message(std::string text, assistant::AgentEventHandler on_event) override {
    // Noted before the gate, so a test can see that a prompt arrived while the agent is still held
    // there.
    prompts.push_back(text);
    co_await gate.wait();
    for (const AgentEvent& event : events) co_await on_event(event);
    // Comes after the events, so a failing agent can have shown part of its work already.
    if (failure) throw std::runtime_error(*failure);
  }

  Event gate;
  std::vector<AgentEvent> events;
  std::optional<std::string> failure;
  std::vector<std::string> prompts;
};

struct FakeScreen : assistant::UserInterface {
  Async<> broadcast(Json record) override {
    // A record that could not be shown is not kept in records.
    if (broken) throw std::runtime_error("closed");
    records.push_back(record);
    co_return;
  }

  bool broken = false;
  std::vector<Json> records;
};

// What differs between the two services, so that one set of tests can run for both.
struct Service {
  std::shared_ptr<ChatBridge> (*make)(const assistant::GatewayState&);
  std::string bridge, name, key, heading;
  std::string address_key, sender_key, display_key;
  std::string picture_call, parse_mode;

  // GoogleTest finds this by the type of its argument and prints the name instead of the raw bytes
  // of the struct.
  friend void PrintTo(const Service& service, std::ostream* out) { *out << service.name; }
};

// Returns the base type, so the functions for both bridges have one signature and fit
// Service::make.
template <typename Type>
std::shared_ptr<ChatBridge> make_bridge(const assistant::GatewayState& gateway) {
  return std::make_shared<Type>(gateway);
}

// Telegram has one key for both sender_key and display_key, while Discord has two, so a bridge
// that mixed them up would show it there.
inline const std::vector<Service> SERVICES = {
    {.make = make_bridge<Pellory>,
     .bridge = "Pellory",
     .name = "Telegram",
     .key = "telegram",
     .heading = "📱 **Telegram**",
     .address_key = "chat_id",
     .sender_key = "from_name",
     .display_key = "from_name",
     .picture_call = "photo",
     .parse_mode = "''"},
    {.make = make_bridge<Vashtig>,
     .bridge = "Vashtig",
     .name = "Discord",
     .key = "discord",
     .heading = "💬 **Discord**",
     .address_key = "channel_id",
     .sender_key = "author_name",
     .display_key = "author_display_name",
     .picture_call = "file",
     .parse_mode = "None"},
};

struct Bridge : testing::TestWithParam<Service> {
  // The members exist by now, so the bridge has already been made from gateway while that was
  // empty. Its parts are filled in here, before a test starts anything.
  void SetUp() override {
    const auto manager = std::make_shared<OneConnector>();
    manager->key = GetParam().key;
    manager->connector = chat;
    gateway = {.connector_manager = manager, .agent = agent, .user_interface = screen};
  }
  void TearDown() override {
    // Guards against a bridge that a test has already let go.
    if (bridge) run(bridge->stop());
  }

  /// Hands a message to the bridge and waits for its reply.
  std::string ask(const std::string& text, const Json& metadata = Json::object()) {
    // Replies are counted first so that an earlier one is not taken for the answer. The handler
    // may return before the reply is sent, hence the wait. Silence gives a fixed text, which a
    // test can expect like any other answer.
    const std::size_t before = chat->replies.size();
    run(chat->handler(text, metadata));
    if (!test::eventually([&] { return chat->replies.size() > before; })) return "(no reply)";
    return chat->replies.back();
  }

  [[nodiscard]] bool logged(std::string_view part) const {
    return std::ranges::any_of(log.lines(), [&](const auto& line) { return contains(line, part); });
  }

  // Declared first, so it is there before the other members are made and until they are gone.
  test::LogCapture log;
  std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>();
  std::shared_ptr<ScriptedAgent> agent = std::make_shared<ScriptedAgent>();
  std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
  assistant::GatewayState gateway;
  // Must stay below gateway: members are made in the order of their declaration and destroyed in
  // reverse, so the bridge never outlives the state it was made from, unless a test keeps it.
  std::shared_ptr<ChatBridge> bridge = GetParam().make(gateway);
};

}  // namespace tavrel::connectors
