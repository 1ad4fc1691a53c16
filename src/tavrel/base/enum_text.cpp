/*
 * Words the error for a text that no enumeration value has, which `enum_value` raises once its
 * lookup fails.
 */
#include "tavrel/base/enum_text.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"

namespace tavrel {

void throw_unknown_text(std::string_view text, std::string_view kind,
                        std::span<const std::string_view> texts, std::string_view name) {
  const std::string named = name.empty() ? "" : fmt::format("'{}': ", name);
  // Lists the texts in the order of the table.
  throw ValueError(
      fmt::format("{}'{}' is not a valid {} (one of {})", named, text, kind, join(texts, ", ")));
}

}  // namespace tavrel
