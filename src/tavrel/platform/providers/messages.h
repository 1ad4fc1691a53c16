/// A client for Anthropic's Messages API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/platform/providers/api.h"

namespace tavrel::providers {

struct MessagesRequest {
  std::string model;
  int max_tokens = 4096;
  std::string system;
  Json tools = Json::array();
  Json messages = Json::array();
  std::vector<std::string> betas;  ///< The provider's flags for features still in beta.
};

/// One piece of a reply. Of a type other than these two, only the type is kept.
struct ContentBlock {
  std::string type;
  std::string text;  ///< Of a "text" block.
  std::string id;    ///< Of a "tool_use" block, like the two below.
  std::string name;
  Json input;  ///< An object.

  [[nodiscard]] bool is_text() const { return type == "text"; }
  [[nodiscard]] bool is_tool_use() const { return type == "tool_use"; }

  /// The block as a later request repeats it.
  [[nodiscard]] Json to_dict() const;

  /// Passes over members that the type does not call for. Throws `TypeError` when one that it
  /// calls for is missing or of the wrong kind, naming it under `path`.
  static ContentBlock from_dict(const Json& dict, std::string_view path = {});
};

/// Any number of calls may be in flight; the client must outlive them.
class MessagesClient {
 public:
  explicit MessagesClient(ApiSettings settings, Clock& clock = system_clock())
      : _api(std::move(settings), clock) {}

  /// A client for the service at `ANTHROPIC_BASE_URL`, or else for the provider's own.
  explicit MessagesClient(std::string api_key, Clock& clock = system_clock());

  /// The blocks of the model's reply. Throws `ApiError`.
  [[nodiscard]] Async<std::vector<ContentBlock>> create(MessagesRequest request) const;

 private:
  Api _api;
};

}  // namespace tavrel::providers
