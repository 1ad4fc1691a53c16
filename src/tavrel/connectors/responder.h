/// Carries one chat message through the agent and answers it in the chat it came from.
#pragma once

#include <memory>
#include <string>

#include "tavrel/connectors/chat_service.h"
#include "tavrel/connectors/reply.h"
#include "tavrel/platform/assistant/gateway.h"

namespace tavrel::connectors {

struct ChatMessage {
  std::string text;
  Json metadata;
};

/// Keeps nothing from one message to the next, not even the connector or the agent.
class Responder {
 public:
  /// Both arguments must outlive the responder.
  Responder(const ChatService& service, const assistant::GatewayState& gateway)
      : _service(&service), _gateway(&gateway) {}

  /// The service's connector; null when there is none or it is not configured.
  [[nodiscard]] std::shared_ptr<assistant::ChatConnector> find_connector() const;

  /// Throws nothing but `Cancelled`: a failure becomes an apology in the chat, or failing that a
  /// line in the log. Gives whether the chat got its answer: false when the agent's run
  /// failed or reported an error, or the reply could not be sent. Without an agent, the answer is
  /// the reply that says how to set one up.
  [[nodiscard]] Async<bool> respond(const ChatMessage& message) const;

 private:
  struct Turn;

  /// Whether the chat got the agent's answer.
  [[nodiscard]] Async<bool> _handle_message(const ChatMessage& message) const;
  [[nodiscard]] Async<> _announce(const ChatMessage& message) const;
  [[nodiscard]] Async<> _broadcast(Json record) const;
  [[nodiscard]] Async<> _handle_event(assistant::AgentEvent event, Turn& turn) const;
  [[nodiscard]] Async<bool> _send_screenshot(const Json& image_base64, const Turn& turn) const;
  /// Whether the connector took the reply.
  [[nodiscard]] Async<bool> _send_reply(std::string text, const Json& metadata) const;

  const ChatService* _service;
  const assistant::GatewayState* _gateway;
};

}  // namespace tavrel::connectors
