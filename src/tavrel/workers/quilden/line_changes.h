/// Finds what changed between two lists of lines, by Myers' algorithm in linear space.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace tavrel::quilden {

using Lines = std::span<const std::string_view>;

/// The old lines [old_begin, old_end) gave way to the new lines [new_begin, new_end).
struct Change {
  std::size_t old_begin;
  std::size_t old_end;
  std::size_t new_begin;
  std::size_t new_end;
};

/// The changes in order, with at least one unchanged line between any two. They touch as few lines
/// as possible, unless thousands of lines were reordered: then speed comes first.
std::vector<Change> line_changes(Lines old_lines, Lines new_lines);

}  // namespace tavrel::quilden
