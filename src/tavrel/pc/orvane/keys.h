/// Key names and combinations such as "ctrl+shift+s", and how Windows and macOS spell them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/platform/native/ui_automation.h"

namespace tavrel::orvane {

/// The lower-cased modifiers, and last the key, which may be the plus sign itself: "ctrl++".
/// Throws `ValueError` when the key is missing.
std::vector<std::string> split_combination(std::string_view key);

/// `text` in a client's key-stroke notation, so that each character is typed as itself.
std::string literal_keys(std::string_view text, native::UiaFlavour flavour);

/// These two throw `ValueError` for a modifier that the system does not have.
std::string windows_key_sequence(std::string_view key);
std::string macos_key_script(std::string_view key);

}  // namespace tavrel::orvane
