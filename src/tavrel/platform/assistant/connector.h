/// The link to one chat service, whose transport the assistant's core supplies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tavrel/base/async/async.h"
#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"

namespace tavrel::assistant {

/// Names a chat or a channel in the service's own way: a text, an integer, or null for none.
using ChatAddress = Json;

struct SendResult {
  bool success = false;
  Json message_ids;                    ///< What the service calls the messages that were sent.
  std::optional<std::string> message;  ///< Why the sending failed.
};

/// `metadata` is an object. Telegram gives `chat_id` and `from_name`; Discord gives `channel_id`,
/// `author_name` and `author_display_name`.
using MessageHandler = std::function<Async<>(std::string text, Json metadata)>;

/// A connector must admit only trusted senders: every message that it hands over reaches the
/// agent, and through it the user's computer.
///
/// Splitting long texts and keeping to the service's limits is the connector's job too.
class ChatConnector {
 public:
  virtual ~ChatConnector() = default;

  /// A connector that is not configured is never used.
  [[nodiscard]] virtual bool is_configured() const = 0;

  /// Where a reply goes when the message names no chat.
  [[nodiscard]] virtual ChatAddress default_address() const = 0;

  /// Called before `start`. The handler is to be awaited once for each incoming message.
  virtual void set_message_handler(MessageHandler handler) = 0;

  virtual Async<> start() = 0;

  /// May be called on a connector that is not running.
  virtual Async<> stop() = 0;

  virtual Async<> send_typing(ChatAddress address) = 0;

  /// Only a service that has parse modes is given one; the empty mode means plain text.
  virtual Async<SendResult> send_message(std::string text, ChatAddress address,
                                         std::optional<std::string> parse_mode) = 0;

  /// The file may be gone once the call is over.
  virtual Async<SendResult> send_file(fs::path path, std::string caption, ChatAddress address) = 0;

  /// Like `send_file`, for a service that treats pictures differently.
  virtual Async<SendResult> send_photo(fs::path path, std::string caption, ChatAddress address) {
    return send_file(std::move(path), std::move(caption), std::move(address));
  }
};

}  // namespace tavrel::assistant
