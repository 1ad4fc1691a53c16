/*
 * Walks down the rows once, skipping blank stretches and closing a band about every `length` rows,
 * in a blank row if one is near and otherwise through the ink with an overlap. One `band` is
 * reused throughout, so after a cut through ink its `top` and `keep_top` already describe the next
 * band.
 */
#include "tavrel/platform/desktop/search/bands.h"

#include <algorithm>
#include <optional>

namespace tavrel::desktop {
namespace {

/// The blank row nearest to `wanted` between `first` and `last`, both included.
std::optional<int> blank_row_near(const std::vector<bool>& inked, int wanted, int first, int last) {
  for (int distance = 0; wanted - distance >= first || wanted + distance <= last; ++distance) {
    // At equal distance the upper row wins.
    for (const int row : {wanted - distance, wanted + distance}) {
      if (row >= first && row <= last && !inked[static_cast<std::size_t>(row)]) return row;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Band> plan_bands(const std::vector<bool>& inked, int length, int overlap) {
  const int rows = static_cast<int>(inked.size());
  const auto last_inked = std::ranges::find(inked.rbegin(), inked.rend(), true);
  if (last_inked == inked.rend()) return {};
  // One past the last inked row: if that is row 79, this is 80.
  const int end_of_ink = static_cast<int>(inked.rend() - last_inked);

  std::vector<Band> bands;
  Band band;
  bool cut_through_ink = false;
  for (int row = 0;;) {
    // After a blank cut, `row` is still below `end_of_ink`, so the skip finds ink before the rows
    // run out.
    if (!cut_through_ink) {
      while (!inked[static_cast<std::size_t>(row)]) ++row;
      band.top = band.keep_top = row;
    }
    const int wanted_end = band.keep_top + length;
    if (wanted_end >= end_of_ink) {
      band.bottom = band.keep_bottom = std::max(end_of_ink, band.keep_top + 1);
      bands.push_back(band);
      return bands;
    }
    const auto blank =
        blank_row_near(inked, wanted_end, std::max(band.keep_top + 1, wanted_end - length / 2),
                       std::min(rows - 1, wanted_end + length / 2));
    // With `keep_top` 0 and `length` 100, rows 50 to 150 were searched outwards from 100.
    if (blank) {
      band.bottom = band.keep_bottom = *blank;
      bands.push_back(band);
      row = *blank;
      if (row >= end_of_ink) return bands;
      cut_through_ink = false;
    } else {
      // Long enough that the rows read twice are not the most of it.
      const int end = band.keep_top + std::max(length, 2 * overlap);
      if (end >= end_of_ink) {
        band.bottom = band.keep_bottom = end_of_ink;
        bands.push_back(band);
        return bands;
      }
      // For 300 inked rows, `length` 100 and `overlap` 20, the bands read 0–120, 80–220 and
      // 180–300, but keep 0–100, 100–200 and 200–300.
      band.keep_bottom = end;
      band.bottom = std::min(rows, end + overlap);
      bands.push_back(band);
      band.top = std::max(0, end - overlap);
      band.keep_top = end;
      cut_through_ink = true;
    }
  }
}

}  // namespace tavrel::desktop
