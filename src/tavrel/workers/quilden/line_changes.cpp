#include "tavrel/workers/quilden/line_changes.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>
#include <optional>

namespace tavrel::quilden {
namespace {

using Index = std::ptrdiff_t;

/// The edits that a search from either end may spend before a good split will do for the best.
constexpr Index MOST_EDITS = 4096;

/// Equal lines have equal `text` numbers.
struct Line {
  unsigned text;
  unsigned position;
  bool operator==(const Line& other) const { return text == other.text; }
};
using Sequence = std::span<const Line>;

/// A point of the edit graph: `x` old lines and `y` new lines lie before it.
struct Point {
  Index x;
  Index y;
};

/// How far a given number of edits gets on each diagonal `k = x - y` of the edit graph.
template <typename Iterator>
class Frontier {
 public:
  Frontier(Iterator a, Index a_size, Iterator b, Index b_size)
      : _a(a),
        _b(b),
        _a_size(a_size),
        _b_size(b_size),
        _origin(std::min(b_size, MOST_EDITS) + 1),
        _reach(static_cast<std::size_t>(_origin + std::min(a_size, MOST_EDITS) + 2), -1) {}

  /// Spends one more edit; the first call spends none.
  void advance() {
    ++_edits;
    _low = _low > -_b_size ? _low - 1 : _low + 1;
    _high = _high < _a_size ? _high + 1 : _high - 1;
    const auto reach = _reach.begin() + _origin;
    for (Index k = _low; k <= _high; k += 2) {
      const Index end = std::min(_a_size, _b_size + k);
      Index x = std::min(std::max(reach[k - 1] + 1, reach[k + 1]), end);
      while (x < end && _a[x] == _b[x - k]) ++x;
      reach[k] = x;
    }
  }

  /// Where this frontier has passed the one that comes from the other end.
  [[nodiscard]] std::optional<Point> meeting(const auto& opposite) const {
    const Index skew = _a_size - _b_size;
    const Index high = std::min(_high, skew - opposite.low());
    for (Index k = std::max(_low, skew - opposite.high()); k <= high; k += 2) {
      if (reach(k) + opposite.reach(skew - k) >= _a_size) return Point{reach(k), reach(k) - k};
    }
    return std::nullopt;
  }

  [[nodiscard]] Point furthest() const {
    Index best = _low;
    for (Index k = _low; k <= _high; k += 2) {
      if (2 * reach(k) - k > 2 * reach(best) - best) best = k;
    }
    return {reach(best), reach(best) - best};
  }

  [[nodiscard]] Index reach(Index k) const { return _reach.begin()[_origin + k]; }
  [[nodiscard]] Index low() const { return _low; }
  [[nodiscard]] Index high() const { return _high; }
  [[nodiscard]] bool exhausted() const { return _edits == MOST_EDITS; }

 private:
  Iterator _a;
  Iterator _b;
  Index _a_size;
  Index _b_size;
  Index _origin;
  std::vector<Index> _reach;
  Index _edits = -1;
  Index _low = 1;
  Index _high = -1;
};

/// A point halfway along a shortest path. Both sequences hold lines, and differ at both ends.
Point middle(Sequence a, Sequence b) {
  Frontier forward(a.begin(), std::ssize(a), b.begin(), std::ssize(b));
  Frontier backward(a.rbegin(), std::ssize(a), b.rbegin(), std::ssize(b));
  // The frontiers only share diagonals when their edits add up to the parity of the sizes.
  const bool odd = (a.size() + b.size()) % 2 != 0;
  forward.advance();
  backward.advance();
  while (!forward.exhausted()) {
    forward.advance();
    if (!odd) backward.advance();
    if (const auto point = forward.meeting(backward)) return *point;
    if (odd) backward.advance();
  }
  return forward.furthest();
}

struct Match {
  std::size_t old_position;
  std::size_t new_position;
};

/// Appends a longest common subsequence.
void match(Sequence a, Sequence b, std::vector<Match>& matches) {
  const auto keep = [&](Sequence old_run, Sequence new_run) {
    for (std::size_t i = 0; i < old_run.size(); ++i) {
      matches.push_back({old_run[i].position, new_run[i].position});
    }
  };
  const auto [a_begin, b_begin] = std::ranges::mismatch(a, b, std::equal_to());
  const auto [a_end, b_end] = std::mismatch(a.rbegin(), std::reverse_iterator(a_begin), b.rbegin(),
                                            std::reverse_iterator(b_begin));

  keep({a.begin(), a_begin}, {b.begin(), b_begin});
  if (a_begin != a_end.base() && b_begin != b_end.base()) {
    const auto [x, y] = middle({a_begin, a_end.base()}, {b_begin, b_end.base()});
    match({a_begin, a_begin + x}, {b_begin, b_begin + y}, matches);
    match({a_begin + x, a_end.base()}, {b_begin + y, b_end.base()}, matches);
  }
  keep({a_end.base(), a.end()}, {b_end.base(), b.end()});
}

/// Numbers the lines that occur on both sides. The others cannot match, and leaving them out makes
/// wholly different texts as quick to compare as equal ones.
std::pair<std::vector<Line>, std::vector<Line>> shared_lines(Lines old_lines, Lines new_lines) {
  // An open hash table of the position at which each old text first occurs, which is its number.
  constexpr unsigned FREE = ~0U;
  std::vector<unsigned> table(std::bit_ceil(2 * old_lines.size() + 1), FREE);
  const auto number_of = [&](std::string_view text) -> unsigned& {
    for (std::size_t slot = std::hash<std::string_view>()(text);; ++slot) {
      unsigned& number = table[slot & (table.size() - 1)];
      if (number == FREE || old_lines[number] == text) return number;
    }
  };

  std::vector<Line> a;
  a.reserve(old_lines.size());
  for (unsigned i = 0; i < old_lines.size(); ++i) {
    unsigned& number = number_of(old_lines[i]);
    if (number == FREE) number = i;
    a.push_back({number, i});
  }

  std::vector<bool> shared(old_lines.size());
  std::vector<Line> b;
  b.reserve(new_lines.size());
  for (unsigned i = 0; i < new_lines.size(); ++i) {
    if (const unsigned number = number_of(new_lines[i]); number != FREE) {
      shared[number] = true;
      b.push_back({number, i});
    }
  }
  std::erase_if(a, [&](const Line& line) { return !shared[line.text]; });
  return {std::move(a), std::move(b)};
}

}  // namespace

std::vector<Change> line_changes(Lines old_lines, Lines new_lines) {
  const auto [a, b] = shared_lines(old_lines, new_lines);
  std::vector<Match> matches;
  matches.reserve(a.size() + 1);
  match(a, b, matches);
  matches.push_back({old_lines.size(), new_lines.size()});

  std::vector<Change> changes;
  Match next{0, 0};
  for (const auto [old_position, new_position] : matches) {
    if (old_position > next.old_position || new_position > next.new_position) {
      changes.push_back({next.old_position, old_position, next.new_position, new_position});
    }
    next = {old_position + 1, new_position + 1};
  }
  return changes;
}

}  // namespace tavrel::quilden
