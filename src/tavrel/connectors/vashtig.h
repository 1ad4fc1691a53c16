/// Routes Discord messages through the Tavrel agent and sends responses back.
#pragma once

#include "tavrel/connectors/chat_bridge.h"

namespace tavrel::connectors {

class Vashtig : public ChatBridge {
 public:
  explicit Vashtig(const assistant::GatewayState& gateway = assistant::get_state());
};

/// The process's own bridge, made on first use and not started.
Vashtig& get_vashtig();

}  // namespace tavrel::connectors
