/// What a computer-operation task reports as it goes.
#pragma once

#include <string>

#include "tavrel/base/json.h"

namespace tavrel::mirrowen {

/// The types, each with the members of its `data`:
///  - "thinking": `message`; opens every task
///  - "iteration": `number`, `max`; before each call of the model
///  - "text": `content`
///  - "tool_call": `id`, `tool`, `input`
///  - "tool_result": `id`, `tool`, `result`
///  - "done": `iterations`, `message`; "cancelled" and "error": `message`. One of them ends a task.
///
/// Where a text would hold the provider's key, it reads "[key]".
struct HalveryEvent {
  std::string type;
  Json data = Json::object();

  /// `type`, followed by the members of `data`.
  [[nodiscard]] Json to_dict() const {
    Json dict = {{"type", type}};
    for (const auto& item : data.items()) dict[item.key()] = item.value();
    return dict;
  }
};

}  // namespace tavrel::mirrowen
