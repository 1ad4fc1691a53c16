/// Everything in which one chat service differs from another, as data for `ChatBridge`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/log.h"
#include "tavrel/platform/assistant/connector.h"

namespace tavrel::connectors {

struct ChatService {
  using SendPicture = Async<assistant::SendResult> (assistant::ChatConnector::*)(
      fs::path, std::string, assistant::ChatAddress);

  Logger log;
  std::string_view bridge_name;
  std::string_view name;  ///< As people write it.
  std::string_view key;   ///< As the connector manager and the user interface know it.
  std::string_view icon;
  std::string_view started_message;

  // Members of a message's metadata.
  std::string_view address_key;
  std::string_view sender_key;
  std::string_view display_name_key;

  std::optional<std::string_view> parse_mode;
  SendPicture send_picture;
};

}  // namespace tavrel::connectors
