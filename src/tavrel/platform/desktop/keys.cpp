#include "tavrel/platform/desktop/keys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::desktop {
namespace {

struct NamedKey {
  std::string_view name;  ///< In lower case, without underscores.
  KeySymbol symbol;
};

// clang-format off
constexpr auto NAMED_KEYS = std::to_array<NamedKey>({
    {"enter", XK_Return}, {"return", XK_Return}, {"tab", XK_Tab}, {"space", XK_space},
    {"backspace", XK_BackSpace}, {"delete", XK_Delete}, {"del", XK_Delete}, {"insert", XK_Insert},
    {"escape", XK_Escape}, {"esc", XK_Escape},

    {"up", XK_Up}, {"down", XK_Down}, {"left", XK_Left}, {"right", XK_Right},
    {"arrowup", XK_Up}, {"arrowdown", XK_Down}, {"arrowleft", XK_Left}, {"arrowright", XK_Right},
    {"home", XK_Home}, {"end", XK_End},
    {"pageup", XK_Page_Up}, {"pgup", XK_Page_Up}, {"prior", XK_Page_Up},
    {"pagedown", XK_Page_Down}, {"pgdn", XK_Page_Down}, {"next", XK_Page_Down},

    {"ctrl", XK_Control_L}, {"control", XK_Control_L}, {"ctrlleft", XK_Control_L},
    {"controll", XK_Control_L}, {"ctrlright", XK_Control_R}, {"controlr", XK_Control_R},
    {"shift", XK_Shift_L}, {"shiftleft", XK_Shift_L}, {"shiftl", XK_Shift_L},
    {"shiftright", XK_Shift_R}, {"shiftr", XK_Shift_R},
    {"alt", XK_Alt_L}, {"option", XK_Alt_L}, {"altleft", XK_Alt_L}, {"altl", XK_Alt_L},
    {"altright", XK_Alt_R}, {"altr", XK_Alt_R}, {"altgr", XK_ISO_Level3_Shift},
    {"win", XK_Super_L}, {"super", XK_Super_L}, {"command", XK_Super_L}, {"meta", XK_Super_L},
    {"winleft", XK_Super_L}, {"superl", XK_Super_L}, {"winright", XK_Super_R}, {"superr", XK_Super_R},

    {"capslock", XK_Caps_Lock}, {"numlock", XK_Num_Lock}, {"scrolllock", XK_Scroll_Lock},
    {"print", XK_Print}, {"printscreen", XK_Print}, {"prtsc", XK_Print}, {"pause", XK_Pause},
    {"menu", XK_Menu}, {"apps", XK_Menu}, {"help", XK_Help}, {"isolefttab", XK_ISO_Left_Tab},

    {"kpenter", XK_KP_Enter}, {"kpadd", XK_KP_Add}, {"kpsubtract", XK_KP_Subtract},
    {"kpmultiply", XK_KP_Multiply}, {"kpdivide", XK_KP_Divide}, {"kpdecimal", XK_KP_Decimal},

    {"volumeup", XF86XK_AudioRaiseVolume}, {"volumedown", XF86XK_AudioLowerVolume},
    {"volumemute", XF86XK_AudioMute}, {"playpause", XF86XK_AudioPlay},
    {"nexttrack", XF86XK_AudioNext}, {"prevtrack", XF86XK_AudioPrev},
    {"browserback", XF86XK_Back}, {"browserforward", XF86XK_Forward},
});

/// Keys that come in numbered rows, by the name and the symbol of the first.
struct KeyRow {
  std::string_view prefix;
  KeySymbol first_symbol;
  unsigned first;
  unsigned last;
};

constexpr auto KEY_ROWS = std::to_array<KeyRow>({
    {"f", XK_F1, 1, 24}, {"kp", XK_KP_0, 0, 9}, {"num", XK_KP_0, 0, 9},
});
// clang-format on

/// X gives Latin-1 characters their own numbers, and all others this offset.
constexpr KeySymbol UNICODE_SYMBOLS = 0x0100'0000;

/// X's names of symbols, lower-cased. Where two differ only in case (a capital and a small
/// letter), the one with the lower number stands for both; `XStringToKeysym` has the exact ones.
std::unordered_map<std::string, KeySymbol> read_symbol_names() {
  // The ranges in which X names its symbols: the common ones, and XF86's, Sun's, DEC's and HP's.
  constexpr auto RANGES = std::to_array<std::pair<KeySymbol, KeySymbol>>({
      {0x20, 0xFFFF},
      {0x1008FF00, 0x1008FFFF},
      {0x1005FF00, 0x1005FFFF},
      {0x1004FF00, 0x1004FFFF},
      {0x1000FF00, 0x1000FFFF},
  });
  std::unordered_map<std::string, KeySymbol> names;
  for (const auto& [first, last] : RANGES) {
    for (KeySymbol symbol = first; symbol <= last; ++symbol) {
      if (const char* name = XKeysymToString(symbol)) names.try_emplace(to_lower(name), symbol);
    }
  }
  return names;
}

/// X's names of symbols, lower-cased. Where two differ only in case, as a capital and a small
/// letter do, the one with the lower number stands for both; `XStringToKeysym` has the exact ones.
const std::unordered_map<std::string, KeySymbol>& lower_case_symbol_names() {
  static const std::unordered_map<std::string, KeySymbol> NAMES = read_symbol_names();
  return NAMES;
}

KeySymbol plain_name_symbol(std::string_view name) {
  const std::string plain = replace_all(to_lower(name), "_", "");
  const auto* const key = std::ranges::find(NAMED_KEYS, plain, &NamedKey::name);
  if (key != NAMED_KEYS.end()) return key->symbol;
  for (const KeyRow& row : KEY_ROWS) {
    for (unsigned number = row.first; number <= row.last; ++number) {
      if (plain == fmt::format("{}{}", row.prefix, number)) {
        return row.first_symbol + number - row.first;
      }
    }
  }
  return NoSymbol;
}

}  // namespace

KeySymbol key_symbol(std::string_view name) {
  if (char_count(name) == 1) return character_symbol(first_code_point(name).value);
  if (const KeySymbol symbol = plain_name_symbol(name)) return symbol;
  if (const KeySym symbol = XStringToKeysym(std::string(name).c_str())) {
    return static_cast<KeySymbol>(symbol);
  }
  const auto& names = lower_case_symbol_names();
  if (const auto found = names.find(to_lower(name)); found != names.end()) return found->second;
  throw ValueError(fmt::format("Unknown key: '{}'", name));
}

std::vector<std::string_view> combination_parts(std::string_view combination) {
  std::vector<std::string_view> parts = split(combination, "+");
  const auto blank = [](std::string_view part) { return trim(part).empty(); };
  if (parts.size() >= 2 && blank(parts.back()) && blank(parts[parts.size() - 2])) {
    parts.pop_back();
    parts.back() = "+";
  }
  return parts;
}

KeySymbol character_symbol(char32_t character) {
  if (character == '\n') return XK_Return;
  if (character == '\t') return XK_Tab;
  const auto code = static_cast<KeySymbol>(character);
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
    throw ValueError(fmt::format("No key enters the character U+{:04X}", code));
  }
  return code <= 0xFF ? code : UNICODE_SYMBOLS + code;
}

}  // namespace tavrel::desktop
