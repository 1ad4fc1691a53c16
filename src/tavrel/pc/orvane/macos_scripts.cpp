#include "tavrel/pc/orvane/macos_scripts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "tavrel/base/text.h"
#include "tavrel/pc/orvane/element_types.h"
#include "tavrel/platform/native/applescript.h"

namespace tavrel::orvane {
namespace {

using native::applescript_literal;

/// The dump writes these for a bar in a description or a value, so that a spare bar is known to
/// belong to the title, and for a line break in any name, so that it cannot end its line.
constexpr std::string_view MASKED_BAR = "\uE000";
constexpr std::string_view MASKED_LINE_FEED = "\uE001";
constexpr std::string_view MASKED_RETURN = "\uE002";

constexpr std::string_view MASKING_HANDLER = R"(on replaced(rawText, oldText, newText)
  set AppleScript's text item delimiters to oldText
  set textPieces to text items of (rawText as text)
  set AppleScript's text item delimiters to newText
  set replacedText to textPieces as text
  set AppleScript's text item delimiters to ""
  return replacedText
end replaced
on one_line(rawText)
  set lineText to my replaced(rawText, (character id 10), (character id 57345))
  return my replaced(lineText, (character id 13), (character id 57346))
end one_line
on masked(rawText)
  return my replaced(my one_line(rawText), "|", (character id 57344))
end masked
)";

/// A text of the dump as the application gave it.
std::string unmasked(std::string_view text) {
  return replace_all(replace_all(replace_all(text, MASKED_BAR, "|"), MASKED_LINE_FEED, "\n"),
                     MASKED_RETURN, "\r");
}

constexpr std::string_view READ_NAMES = R"(set elemTitle to ""
try
  set elemTitle to title of elem
end try
if elemTitle is missing value then set elemTitle to ""
set elemDesc to ""
try
  set elemDesc to description of elem
end try
if elemDesc is missing value then set elemDesc to "")";

constexpr auto ROLE_FRAGMENTS = std::to_array<std::string_view>(
    {"Button", "CheckBox", "ComboBox", "TextField", "Link", "MenuItem", "RadioButton", "Slider",
     "Tab", "PopUp", "TextArea"});

std::string in_front(std::string_view app, std::string_view statements) {
  return fmt::format(R"(tell application "System Events"
tell process {}
set frontmost to true
delay 0.2
{}
end tell
end tell)",
                     applescript_literal(app), statements);
}

/// An error in `action` ends the script, rather than sending it on to a namesake of the element.
std::string on_element(const DesktopRefEntry& entry, std::string_view action) {
  return in_front(entry.app, fmt::format(R"(try
  set targetElems to entire contents of window 1
  repeat with elem in targetElems
{0}
    if elemTitle is {1} or elemDesc is {1} then
{2}
    end if
  end repeat
  return "not_found"
on error errMsg
  return "error:" & errMsg
end try)",
                                         READ_NAMES, applescript_literal(entry.name), action));
}

bool is_interactive_role(std::string_view role) {
  const auto occurs = [&](std::string_view fragment) { return contains(role, fragment); };
  return is_interactive_type(role) ||
         (role.starts_with("AX") && std::ranges::any_of(ROLE_FRAGMENTS, occurs));
}

void parse_element(std::string_view line, const std::string& app, Listing& listing) {
  const std::vector<std::string_view> pieces = split(line, "|");
  if (pieces.size() < 5) return;
  const auto from_end = [&](std::size_t place) {
    return unmasked(trim(pieces[pieces.size() - place]));
  };
  const std::string role(trim(pieces.front()));
  const std::string title =
      unmasked(trim(join(std::span(pieces).subspan(1, pieces.size() - 4), "|")));
  const std::string label = title.empty() ? from_end(3) : title;
  const std::string short_role = to_lower(replace_all(role, "AX", ""));

  if (is_interactive_role(role) && to_lower(from_end(1)) == "true") {
    listing.add_element(1, short_role, {.role = role, .name = label, .app = app}, from_end(2));
  } else if (is_context_type(role) && !label.empty()) {
    listing.add_label(1, short_role, abbreviate(label, LABEL_LIMIT));
  }
}

}  // namespace

std::string list_windows_script() {
  return R"(tell application "System Events"
  set output to ""
  set procs to every process whose visible is true
  repeat with p in procs
    set pName to name of p
    try
      set wins to windows of p
      repeat with w in wins
        set wTitle to name of w
        set output to output & pName & "|" & wTitle & linefeed
      end repeat
    end try
  end repeat
  return output
end tell)";
}

std::string window_name_script(std::string_view app) {
  return fmt::format(R"(tell application "System Events"
  if (count of windows of process {0}) is 0 then return ""
  get name of window 1 of process {0}
end tell)",
                     applescript_literal(app));
}

std::string dump_script(std::string_view app) {
  const std::string statements = fmt::format(R"(set output to ""
try
  set winName to name of window 1
on error
  set winName to {}
end try
set output to output & "Window: " & my one_line(winName) & linefeed & linefeed
try
  set uiElems to entire contents of window 1
  repeat with elem in uiElems
    try
      set elemRole to role of elem
{}
      set elemValue to ""
      try
        set elemValue to value of elem as text
      end try
      if elemValue is missing value then set elemValue to ""
      set elemEnabled to true
      try
        set elemEnabled to enabled of elem
      end try
      set elemTitle to my one_line(elemTitle)
      set elemDesc to my masked(elemDesc)
      set elemValue to my masked(elemValue)
      set line_out to elemRole & "|" & elemTitle & "|" & elemDesc & "|" & elemValue
      set output to output & line_out & "|" & (elemEnabled as text) & linefeed
    end try
  end repeat
on error errMsg
  set output to output & "Error reading UI: " & my one_line(errMsg)
end try
return output)",
                                             applescript_literal(app), READ_NAMES);
  return std::string(MASKING_HANDLER) + in_front(app, statements);
}

void parse_dump(std::string_view dump, const std::string& app, Listing& listing) {
  for (const std::string_view piece : split(dump, "\n")) {
    const std::string_view line = trim(piece);
    if (line.starts_with("Window:") || line.starts_with("Error")) {
      listing.add_line(escape_text(unmasked(line)));
    } else {
      parse_element(line, app, listing);
    }
  }
  if (listing.empty()) listing.add_line("(No UI elements found)");
}

std::string click_script(const DesktopRefEntry& entry, Clicks clicks) {
  return on_element(entry, fmt::format("click elem\n{}return \"clicked\"",
                                       clicks == Clicks::DOUBLE ? "click elem\n" : ""));
}

std::string type_script(const DesktopRefEntry& entry, const Typing& typing) {
  return on_element(
      entry,
      fmt::format("click elem\ndelay 0.1\n{}\ndelay 0.05\nkeystroke {}\n{}\nreturn \"typed\"",
                  typing.clear_first ? "keystroke \"a\" using command down" : "",
                  applescript_literal(typing.text), typing.press_enter ? "keystroke return" : ""));
}

}  // namespace tavrel::orvane
