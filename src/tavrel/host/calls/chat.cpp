/*
 * Lets the console stand in as the connector of a chat bridge, with the same calls for either
 * bridge. A received text goes to the console, whose gateway feeds the bridge, and what the
 * console prints goes out as events under the component's name. The template holds the shared
 * logic, and the two functions at the end choose the bridge type and the key of the address.
 */
#include "tavrel/connectors/pellory.h"
#include "tavrel/connectors/vashtig.h"
#include "tavrel/host/components.h"
#include "tavrel/host/console.h"

namespace tavrel::host {
namespace {

struct MessageDetails {
  Json metadata = Json::object();

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("metadata", &MessageDetails::metadata)};
  }
};

template <typename Bridge>
struct Chat {
  std::shared_ptr<Console> console;
  // Members are built in the order they are declared: the gateway needs the console, and the
  // bridge needs the gateway, so the three must keep this order.
  assistant::GatewayState gateway = console_gateway(console);
  Bridge bridge{gateway};

  /// Lets the messages in hand be answered, and then stops.
  Async<bool> settle() {
    // Waiting comes before stopping, since a stop leaves the message in hand without a reply.
    co_await bridge.wait_idle();
    if (bridge.is_running()) co_await bridge.stop();
    co_return bridge.unanswered() == 0;
  }

  // Unlike settle, this does not wait for replies.
  Async<> shut_down() {
    if (bridge.is_running()) co_await bridge.stop();
  }
};

template <typename Bridge>
Component chat_calls(Component calls, const char* address_key, const EventSink& events) {
  // The name is copied into the lambda, because `calls` is returned from this function while the
  // lambda lives on.
  const auto print = [events, name = calls.name](const Json& data) { events(name, data); };
  const Lazy<Chat<Bridge>> chat([=] {
    return std::make_unique<Chat<Bridge>>(std::make_shared<Console>(address_key, print));
  });

  calls.add("start", "Starts answering messages.", {}, [=] { return chat->bridge.start(); });
  calls.add("stop", "Stops; the message in hand gets no reply.", {},
            [=] { return chat->bridge.stop(); });
  calls.add("is_running", "Tells whether it is started.", {},
            [=] { return chat->bridge.is_running(); });
  calls.add("receive", "Queues a message; the reply comes later, as an event line.", {"text"},
            [=](std::string text, MessageDetails details) {
              // The message enters through the console and not the bridge, so it takes the path
              // that a connector's message would.
              return chat->console->receive(std::move(text), std::move(details.metadata));
            });
  calls.settle = chat.settled_by(&Chat<Bridge>::settle);
  calls.shut_down = chat.when_made(&Chat<Bridge>::shut_down);
  return calls;
}

}  // namespace

Component pellory_calls(const EventSink& events) {
  return chat_calls<connectors::Pellory>(
      {.name = "pellory", .summary = "The Telegram bridge, with this console as its connector."},
      "chat_id", events);
}

Component vashtig_calls(const EventSink& events) {
  return chat_calls<connectors::Vashtig>(
      {.name = "vashtig", .summary = "The Discord bridge, with this console as its connector."},
      "channel_id", events);
}

}  // namespace tavrel::host
