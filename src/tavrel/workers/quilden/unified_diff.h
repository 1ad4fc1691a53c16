/// Writes the difference between two texts in the unified format.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::quilden {

/// Empty for equal texts. Hunks have three lines of context. Each line carries its own end, so a
/// last line without one runs on into the next line of the diff; no marker says so.
std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view from_label, std::string_view to_label);

}  // namespace tavrel::quilden
