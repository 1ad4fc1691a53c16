/// Judges from its wording and size how demanding a task is.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/enum_text.h"

namespace tavrel::sondrel {

enum class Complexity : std::uint8_t { SIMPLE, MODERATE, COMPLEX };

constexpr EnumTexts<3> texts_of(Complexity /*complexity*/) {
  return {"complexity", {"simple", "moderate", "complex"}};
}

/// A very short prompt is simple. Otherwise a keyword decides, the complex ones first, and failing
/// that the number of words and of tools that the task may use.
Complexity classify_complexity(std::string_view prompt, int tool_count);

}  // namespace tavrel::sondrel
