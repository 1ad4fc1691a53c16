/// The names of keys, and the X key symbols that stand for keys and characters.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrel::desktop {

using KeySymbol = std::uint32_t;

/// A key is named by its character ("a", "?", "é"), by a plain name in any case ("enter", "ctrl",
/// "pagedown", "f5", "win"), or by the name of its X symbol, also in any case ("KP_0", "minus",
/// "XF86AudioMute", "hyper_l"). Throws the `ValueError` "Unknown key: '<name>'" for anything else.
KeySymbol key_symbol(std::string_view name);

/// The names in a combination such as "ctrl+shift+s", as written. A plus sign that stands alone at
/// the end is the plus key: "+" and "ctrl++" end in the key "+". Leaves an empty name empty.
std::vector<std::string_view> combination_parts(std::string_view combination);

/// Throws `ValueError` for a control character that no key enters.
KeySymbol character_symbol(char32_t character);

}  // namespace tavrel::desktop
