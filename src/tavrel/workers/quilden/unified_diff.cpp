/*
 * Renders the changes between two texts as hunks. `unified_diff` splits both texts into lines,
 * gets the ranges that differ from `line_changes` and gathers neighbouring changes into groups,
 * each of which `append_hunk` writes with its context. Ranges count from zero and exclude their
 * end until `range_text` turns them into the numbering of a hunk's header.
 */
#include "tavrel/workers/quilden/unified_diff.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/line_changes.h"

namespace tavrel::quilden {
namespace {

constexpr std::size_t CONTEXT = 3;

/// An empty range is named after the line before it.
std::string range_text(std::size_t begin, std::size_t end) {
  const std::size_t count = end - begin;
  // With a `begin` of 4, an `end` of 5 gives `5`, 7 gives `5,3` and 4 gives `4,0`.
  if (count == 1) return std::to_string(end);
  return fmt::format("{},{}", count == 0 ? begin : begin + 1, count);
}

void append_hunk(std::string& diff, std::span<const Change> changes, Lines old_lines,
                 Lines new_lines) {
  const auto append_lines = [&](char mark, Lines lines, std::size_t begin, std::size_t end) {
    for (const std::string_view line : lines.subspan(begin, end - begin)) (diff += mark) += line;
  };
  const Change& first = changes.front();
  const Change& last = changes.back();
  // Lines outside the changes are the same in both texts, so context counted in the old one serves
  // the new ranges too.
  const std::size_t before = std::min(CONTEXT, first.old_begin);
  const std::size_t after = std::min(CONTEXT, old_lines.size() - last.old_end);
  diff += fmt::format("@@ -{} +{} @@\n", range_text(first.old_begin - before, last.old_end + after),
                      range_text(first.new_begin - before, last.new_end + after));

  std::size_t shown = first.old_begin - before;
  for (const Change& change : changes) {
    append_lines(' ', old_lines, shown, change.old_begin);
    append_lines('-', old_lines, change.old_begin, change.old_end);
    append_lines('+', new_lines, change.new_begin, change.new_end);
    shown = change.old_end;
  }
  append_lines(' ', old_lines, shown, shown + after);
}

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view from_label, std::string_view to_label) {
  if (old_text == new_text) return {};
  const auto old_lines = split_lines(old_text, LineEnds::KEEP);
  const auto new_lines = split_lines(new_text, LineEnds::KEEP);
  const std::vector<Change> changes = line_changes(old_lines, new_lines);

  std::string diff = fmt::format("--- {}\n+++ {}\n", from_label, to_label);
  for (auto first = changes.begin(), next = first; first != changes.end(); first = next) {
    // A gap of up to 6 unchanged lines joins two changes, since 3 lines after one and 3 before the
    // next would touch or overlap; a gap of 7 starts a new hunk.
    ++next;
    while (next != changes.end() && next->old_begin - next[-1].old_end <= 2 * CONTEXT) ++next;
    append_hunk(diff, {first, next}, old_lines, new_lines);
  }
  return diff;
}

}  // namespace tavrel::quilden
