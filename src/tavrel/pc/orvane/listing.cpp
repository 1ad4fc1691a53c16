/*
 * Builds a snapshot's text and its ref table in step: `add_element` writes a line and appends the
 * entry it numbers, while labels and headers add lines only. `result` then joins the lines into
 * the record.
 */
#include "tavrel/pc/orvane/listing.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/text.h"

namespace tavrel::orvane {
namespace {

constexpr std::size_t VALUE_LIMIT = 100;

std::string in_quotes(std::string_view text) { return '"' + escape_text(text, '"') + '"'; }

// Two spaces a level, up to eight: depth 3 gives six, and from depth 4 on `substr` stops at the
// end. A negative depth counts as 0.
std::string_view indent(int depth) {
  constexpr std::string_view DEEPEST = "        ";
  return DEEPEST.substr(0, 2 * static_cast<std::size_t>(std::max(depth, 0)));
}

}  // namespace

void Listing::add_header(std::string_view window) {
  add_line("Window: " + escape_text(window));
  add_line("");
}

void Listing::add_element(int depth, std::string_view type, DesktopRefEntry entry,
                          std::string_view value, std::string_view id) {
  const auto says_more = [&](std::string_view text) { return !text.empty() && text != entry.name; };
  // Taken from the table's size before the entry is appended, which keeps ref `n` at index `n -
  // 1`.
  entry.ref = static_cast<int>(_refs->size()) + 1;
  std::string line = fmt::format("{}[{}] {}", indent(depth), entry.ref, escape_text(type));
  if (!entry.name.empty()) line += " " + in_quotes(entry.name);
  if (says_more(value)) line += " value=" + in_quotes(first_chars(value, VALUE_LIMIT));
  if (says_more(id)) line += fmt::format(" (id: {})", escape_text(id));
  add_line(std::move(line));
  // Comes last, because the line and `says_more` still read `entry.name`, which the move gives
  // away.
  _refs->push_back(std::move(entry));
}

void Listing::add_label(int depth, std::string_view type, std::string_view text) {
  add_line(fmt::format("{}{}: {}", indent(depth), escape_text(type), escape_text(text)));
}

Json Listing::result(std::string_view window, std::string_view platform) const {
  Json record = success(
      {{"window", window}, {"snapshot", join(_lines, "\n")}, {"element_count", _refs->size()}});
  if (!platform.empty()) record["platform"] = platform;
  record["hint"] =
      "Use ref numbers to interact: desktop_click_ref(1), desktop_type_ref(2, 'text'), etc.";
  return record;
}

}  // namespace tavrel::orvane
