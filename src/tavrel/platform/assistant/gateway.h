/// What the assistant's gateway shares with the chat bridges: connectors, agent, user interface.
#pragma once

#include <memory>
#include <string_view>

#include "tavrel/platform/assistant/agent.h"
#include "tavrel/platform/assistant/connector.h"

namespace tavrel::assistant {

class ConnectorManager {
 public:
  virtual ~ConnectorManager() = default;

  /// The connector named "telegram" or "discord"; null when there is none.
  [[nodiscard]] virtual std::shared_ptr<ChatConnector> get(std::string_view name) const = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  /// Shows `record` to everyone who is watching.
  virtual Async<> broadcast(Json record) = 0;
};

/// Any member may be null, and the core may replace any of them at any time: users read them anew
/// for each job.
struct GatewayState {
  std::shared_ptr<ConnectorManager> connector_manager;
  std::shared_ptr<Agent> agent;
  std::shared_ptr<UserInterface> user_interface;
};

/// The process's own state, empty until the core fills it.
inline GatewayState& get_state() {
  static GatewayState state;
  return state;
}

}  // namespace tavrel::assistant
