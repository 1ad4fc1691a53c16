/*
 * Turns a combination such as "ctrl+s" into a key-stroke string for Windows or an AppleScript
 * command for macOS. Both ways split it with `split_combination`, spell the modifiers through one
 * table, look the last part up among the named keys, and fall back to the key itself when it is
 * not there. `literal_keys` escapes running text instead, and also serves the Windows way for keys
 * of one character.
 */
#include "tavrel/pc/orvane/keys.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/desktop/keys.h"
#include "tavrel/platform/native/applescript.h"

namespace tavrel::orvane {
namespace {

/// An empty spelling means that the system lacks the key.
struct Spelling {
  // In lower case, as `split_combination` gives the parts; a capital here would never match.
  std::string_view name;
  std::string_view windows;
  // For a modifier, a term of the `using` list; for a named key, the digits that follow `key
  // code`.
  std::string_view macos;
};
using System = std::string_view Spelling::*;

constexpr auto MODIFIERS = std::to_array<Spelling>({
    {"ctrl", "^", "control down"},
    {"control", "^", "control down"},
    {"alt", "%", "option down"},
    {"shift", "+", "shift down"},
    {"win", "#", ""},
    {"windows", "#", ""},
    {"cmd", "", "command down"},
    {"command", "", "command down"},
    {"super", "", "command down"},
});

/// On macOS, by virtual key code.
constexpr auto NAMED_KEYS = std::to_array<Spelling>({
    {"return", "{ENTER}", "36"}, {"enter", "{ENTER}", "36"},   {"tab", "{TAB}", "48"},
    {"space", " ", "49"},        {"delete", "{DELETE}", "51"}, {"backspace", "{BACKSPACE}", "51"},
    {"escape", "{ESC}", "53"},   {"up", "{UP}", "126"},        {"down", "{DOWN}", "125"},
    {"left", "{LEFT}", "123"},   {"right", "{RIGHT}", "124"},  {"home", "{HOME}", "115"},
    {"end", "{END}", "119"},     {"pageup", "{PGUP}", "116"},  {"pagedown", "{PGDN}", "121"},
    {"f1", "{F1}", "122"},       {"f2", "{F2}", "120"},        {"f3", "{F3}", "99"},
    {"f4", "{F4}", "118"},       {"f5", "{F5}", "96"},
});

// `system` picks the column, so one lookup serves both systems. An unknown name and an empty
// spelling both give nothing: "win" is found for Windows but not for macOS.
std::optional<std::string_view> spell(std::span<const Spelling> table, std::string_view name,
                                      System system) {
  for (const Spelling& row : table) {
    if (row.name == name && !(row.*system).empty()) return row.*system;
  }
  return std::nullopt;
}

// Leaves out the last part, which is the key. `parts` must hold at least that, or `size() - 1`
// would wrap around.
std::vector<std::string_view> spell_modifiers(std::span<const std::string> parts, System system) {
  std::vector<std::string_view> spellings;
  for (const std::string& name : parts.first(parts.size() - 1)) {
    const auto spelling = spell(MODIFIERS, name, system);
    if (!spelling) throw ValueError(fmt::format("Unknown modifier: '{}'", name));
    spellings.push_back(*spelling);
  }
  return spellings;
}

}  // namespace

std::vector<std::string> split_combination(std::string_view key) {
  std::vector<std::string> parts;
  for (const std::string_view part : desktop::combination_parts(key)) {
    parts.push_back(to_lower(part));
  }
  if (parts.back().empty()) throw ValueError("Unknown key: ''");
  return parts;
}

// For pywinauto "a+b\n" becomes "a{+}b{ENTER}", since a bare plus would mean Shift there. The
// other notation escapes only braces and gives "a+b{Enter}".
std::string literal_keys(std::string_view text, native::UiaFlavour flavour) {
  const bool pywinauto = flavour == native::UiaFlavour::PYWINAUTO;
  const std::string_view special = pywinauto ? "{}()^%+#~" : "{}";
  std::string keys;
  for (const char c : normalize_newlines(std::string(text))) {
    if (contains(special, {&c, 1})) {
      keys += {'{', c, '}'};
    } else if (c == '\n') {
      keys += pywinauto ? "{ENTER}" : "{Enter}";
    } else if (c == '\t') {
      keys += pywinauto ? "{TAB}" : "{Tab}";
    } else {
      keys += c;
    }
  }
  return keys;
}

// "ctrl+shift+s" gives "^+s", "alt+f4" gives "%{F4}", and "ctrl++" gives "^{+}", its last plus
// escaped so that it is not read as Shift.
std::string windows_key_sequence(std::string_view key) {
  const std::vector<std::string> parts = split_combination(key);
  const std::string prefix = join(spell_modifiers(parts, &Spelling::windows), "");
  if (const auto named = spell(NAMED_KEYS, parts.back(), &Spelling::windows)) {
    return prefix + std::string(*named);
  }
  // A letter on its own keeps its case, which is how a capital is typed.
  const std::string last = prefix.empty() ? std::string(key) : parts.back();
  // A longer name may be in the sender's own notation, the only way to a key such as "{F11}".
  return prefix + (last.size() == 1 ? literal_keys(last, native::UiaFlavour::PYWINAUTO) : last);
}

// "cmd+left" ends in `key code 123 using {command down}`. A key without a code goes through
// `keystroke` as a quoted literal.
std::string macos_key_script(std::string_view key) {
  const std::vector<std::string> parts = split_combination(key);
  const std::string held = join(spell_modifiers(parts, &Spelling::macos), ", ");
  const auto code = spell(NAMED_KEYS, parts.back(), &Spelling::macos);
  std::string script = "tell application \"System Events\" to ";
  script += code ? fmt::format("key code {}", *code)
                 : "keystroke " + native::applescript_literal(parts.back());
  if (!held.empty()) script += " using {" + held + "}";
  return script;
}

}  // namespace tavrel::orvane
