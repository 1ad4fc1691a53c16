/// Makes a chat service a two-way interface to the assistant.
#pragma once

#include <string>

#include "tavrel/base/async/lifeline.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/async/task.h"
#include "tavrel/connectors/responder.h"

namespace tavrel::connectors {

/// Queues the connector's messages and has the agent answer them one at a time, in the order they
/// came, so that its runs cannot get in each other's way. Every message is passed on, whoever sent
/// it. Use from the loop's thread only.
class ChatBridge {
 public:
  /// Both arguments must outlive the bridge.
  ChatBridge(const ChatService& service, const assistant::GatewayState& gateway);

  /// Without a configured connector this only logs an error; `is_running` tells. An error of the
  /// connector is thrown. Await it before the next `start` or `stop`.
  Async<> start();

  /// The message in hand gets no reply. Those that wait, and any that the connector still hands
  /// over, are kept for the next `start`.
  Async<> stop();

  [[nodiscard]] bool is_running() const { return _running; }

  /// Returns once no message waits or is in hand. A bridge that is not running answers none, so
  /// it returns at once then: the messages that wait are kept for the next `start`.
  Async<> wait_idle();

  /// How many messages did not get their answer: the agent's run failed or reported an error, or
  /// the reply could not be sent. Without an agent, the answer is the reply that says so.
  [[nodiscard]] int unanswered() const { return _unanswered; }

 private:
  /// The connector's handler, which may outlive the bridge: a message that comes after is dropped.
  static Async<> _enqueue(const ChatService* service, OwnerLink<ChatBridge> bridge,
                          ChatMessage message);
  static Async<> _process_queue(OwnerLink<ChatBridge> bridge);

  const ChatService* _service;
  Responder _responder;
  bool _running = false;
  bool _processing = false;
  int _unanswered = 0;
  Queue<ChatMessage> _queue;
  Event _message_done;  ///< Set when a message has been answered, or the bridge stops.
  Task _worker_task;
  Lifeline<ChatBridge> _lifeline{*this};
};

}  // namespace tavrel::connectors
