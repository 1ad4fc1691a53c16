/// Cuts a page of text into bands that separate engines can read side by side.
#pragma once

#include <vector>

namespace tavrel::desktop {

/// Rows of a page. Bands may overlap; the kept rows of neighbours never do, and a word belongs to
/// the band whose kept rows hold its centre, so a word that two bands read is found once.
struct Band {
  int top = 0;     ///< The first row read.
  int bottom = 0;  ///< The first row not read.
  int keep_top = 0;
  int keep_bottom = 0;

  bool operator==(const Band&) const = default;
};

/// Bands of about `length` rows over the rows that `inked` marks, none over blank stretches. A
/// band ends in a blank row where one lies within half a length of its end, and it is then read
/// exactly. Elsewhere it is at least twice `overlap` long and reads on for `overlap` rows past its
/// end, and its neighbour starts as many rows before it, so that a line that the end cuts through
/// lies whole in one of them if it is no taller than `overlap`.
std::vector<Band> plan_bands(const std::vector<bool>& inked, int length, int overlap);

}  // namespace tavrel::desktop
