/// What an action of the model's computer, shell or editor tool gives back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"

namespace tavrel::halvery {

struct ActionResult {
  enum class Type : std::uint8_t { TEXT, ERROR, IMAGE };

  static constexpr const char* MEDIA_TYPE = "image/png";

  Type type = Type::TEXT;
  /// The confirmation, the error's message, or the PNG picture in base64.
  std::string content;
  /// Where a picture was saved too, so that a person can open it.
  fs::path saved_to;

  static ActionResult text(std::string text) {
    return {.type = Type::TEXT, .content = std::move(text)};
  }
  static ActionResult error(std::string message) {
    return {.type = Type::ERROR, .content = std::move(message)};
  }
  static ActionResult image(std::string base64, fs::path saved_to) {
    return {.type = Type::IMAGE, .content = std::move(base64), .saved_to = std::move(saved_to)};
  }

  [[nodiscard]] Json to_dict() const {
    if (type == Type::TEXT) return {{"type", "text"}, {"text", content}};
    if (type == Type::ERROR) return {{"type", "error"}, {"error", content}};
    return {{"type", "image"},
            {"base64", content},
            {"media_type", MEDIA_TYPE},
            {"saved_to", saved_to.string()}};
  }
};

}  // namespace tavrel::halvery
