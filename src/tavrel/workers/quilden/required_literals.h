/// Reads out of a regular expression the plain texts that it cannot match without.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::quilden {

/// Texts of which every match holds at least one, up to the case of ASCII letters; none when that
/// cannot be told. No text is empty or holds U+FFFD. `regex` must be an expression that compiles.
std::vector<std::string> required_literals(std::string_view regex);

}  // namespace tavrel::quilden
