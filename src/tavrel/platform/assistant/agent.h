/// The assistant's agent, which answers a prompt with a stream of events.
#pragma once

#include <functional>
#include <string>

#include "tavrel/base/async/async.h"
#include "tavrel/base/json.h"

namespace tavrel::assistant {

/// The types that have a meaning, each with the members of its `data`:
///  - "text": `content`
///  - "tool_call": `tool`, and `arguments`, an object that may name an `operation`
///  - "tool_result": for a picture of the screen, `screenshot` true and `image_base64`, a PNG
///  - "error": `message`
///  - "done"
struct AgentEvent {
  std::string type;
  Json data = Json::object();

  /// The record that the user interface shows.
  [[nodiscard]] Json to_dict() const { return {{"type", type}, {"data", data}}; }
};

using AgentEventHandler = std::function<Async<>(AgentEvent)>;

class Agent {
 public:
  virtual ~Agent() = default;

  /// Works on `text`, and awaits `on_event` for each event before it goes on. An error of the
  /// agent or of `on_event` ends the work and is thrown.
  virtual Async<> process_message(std::string text, AgentEventHandler on_event) = 0;
};

}  // namespace tavrel::assistant
