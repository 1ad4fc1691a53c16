#include "tavrel/platform/desktop/search/text_search.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>

#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"

namespace tavrel::desktop {
namespace {

using Row = std::span<const TextMatch>;

/// Case and spaces are dropped, because recognition often joins or splits small words.
std::string comparable(std::string_view text) { return to_lower(join(split_words(text), "")); }

/// Whether `next` goes on from `word` on the same line, with no more than a space between them.
bool continues(const Box& word, const Box& next) {
  const int height = std::max(word.height, next.height);
  const int gap = next.x - word.right();
  return std::abs(next.center().y - word.center().y) <= height / 2 && next.x > word.x &&
         gap <= height * 3 / 2;
}

std::vector<Row> rows_of(const std::vector<TextMatch>& words) {
  std::vector<Row> rows;
  auto start = words.begin();
  for (auto word = words.begin(); word != words.end(); ++word) {
    if (word + 1 != words.end() && continues(word->box, word[1].box)) continue;
    rows.emplace_back(start, word + 1);
    start = word + 1;
  }
  return rows;
}

/// A row's comparable text, and which word each byte of it came from.
class RowText {
 public:
  explicit RowText(Row row) : _row(row) {
    for (std::size_t word = 0; word < row.size(); ++word) {
      _text += comparable(row[word].text);
      _word_at.resize(_text.size(), word);
    }
  }

  /// The runs of words that hold `wanted`.
  [[nodiscard]] std::vector<Row> find(std::string_view wanted) const {
    std::vector<Row> runs;
    for (auto at = _text.find(wanted); at != std::string::npos; at = _text.find(wanted, at + 1)) {
      const std::size_t end = at + wanted.size();
      if (!_is_edge(at) || !_is_edge(end)) continue;
      runs.push_back(_row.subspan(_word_at[at], _word_at[end - 1] - _word_at[at] + 1));
    }
    return runs;
  }

 private:
  /// Whether a word can begin or end before the byte `at`.
  [[nodiscard]] bool _is_edge(std::size_t at) const {
    static const Regex INSIDE_WORD(R"(\G(?<=[\p{L}\p{N}])[\p{L}\p{N}])");
    return at == 0 || at == _text.size() || _word_at[at - 1] != _word_at[at] ||
           !INSIDE_WORD.search(_text, at);
  }

  Row _row;
  std::string _text;
  std::vector<std::size_t> _word_at;
};

TextMatch joined(Row run) {
  TextMatch match = run.front();
  for (const TextMatch& word : run.subspan(1)) {
    match = {match.text + " " + word.text, match.box.united(word.box)};
  }
  return match;
}

/// Calls `found(run, alone)` for every run of words that holds `phrase`, `alone` telling whether
/// the run is its whole row.
void for_each_match(const std::vector<TextMatch>& words, std::string_view phrase,
                    const std::function<void(Row, bool)>& found) {
  const std::string wanted = comparable(phrase);
  if (wanted.empty()) return;
  for (const Row row : rows_of(words)) {
    for (const Row run : RowText(row).find(wanted)) found(run, run.size() == row.size());
  }
}

}  // namespace

std::vector<TextMatch> find_phrase(const std::vector<TextMatch>& words, std::string_view phrase) {
  std::vector<TextMatch> alone;
  std::vector<TextMatch> among_others;
  for_each_match(words, phrase, [&](Row run, bool is_alone) {
    (is_alone ? alone : among_others).push_back(joined(run));
  });
  alone.insert(alone.end(), among_others.begin(), among_others.end());
  return alone;
}

bool stands_alone(const std::vector<TextMatch>& words, std::string_view phrase) {
  bool found = false;
  for_each_match(words, phrase, [&](Row /*run*/, bool is_alone) { found = found || is_alone; });
  return found;
}

}  // namespace tavrel::desktop
