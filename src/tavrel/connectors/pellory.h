/// Routes Telegram messages through the Tavrel agent and sends responses back.
#pragma once

#include "tavrel/connectors/chat_bridge.h"

namespace tavrel::connectors {

class Pellory : public ChatBridge {
 public:
  explicit Pellory(const assistant::GatewayState& gateway = assistant::get_state());
};

/// The process's own bridge, made on first use and not started.
Pellory& get_pellory();

}  // namespace tavrel::connectors
