/// A client for OpenAI's chat-completions API.
#pragma once

#include <string>
#include <vector>

#include "tavrel/platform/providers/api.h"

namespace tavrel::providers {

struct ChatMessage {
  std::string role;  ///< "system", "user" or "assistant".
  std::string content;
};

struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  int max_tokens = 4096;
};

/// Any number of calls may be in flight; the client must outlive them.
class ChatCompletionsClient {
 public:
  explicit ChatCompletionsClient(ApiSettings settings, Clock& clock = system_clock())
      : _api(std::move(settings), clock) {}

  /// The client that `OPENAI_API_KEY` and `OPENAI_BASE_URL` describe. Throws `ApiError` without a
  /// key.
  static ChatCompletionsClient from_environment();

  /// The text of the reply's first choice; empty when it has none. Throws `ApiError`.
  [[nodiscard]] Async<std::string> complete(ChatRequest request) const;

 private:
  Api _api;
};

}  // namespace tavrel::providers
