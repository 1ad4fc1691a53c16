/// The names of keys, and the X key symbols that stand for keys and characters.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::desktop {

using KeySymbol = std::uint32_t;

/// A key is named by its character ("a", "?", "é"), by a plain name in any case ("enter", "ctrl",
/// "pagedown", "f5", "win"), or by the name of its X symbol ("KP_0", "minus").
/// Throws the `ValueError` "Unknown key: '<name>'" for anything else.
KeySymbol key_symbol(std::string_view name);

/// Throws `ValueError` for a control character that no key enters.
KeySymbol character_symbol(char32_t character);

}  // namespace tavrel::desktop
