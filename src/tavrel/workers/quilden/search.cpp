#include "tavrel/workers/quilden/search.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "tavrel/base/channel.h"
#include "tavrel/base/descriptor.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/content.h"
#include "tavrel/workers/quilden/line_stream.h"
#include "tavrel/workers/quilden/listing.h"
#include "tavrel/workers/quilden/prefilter.h"
#include "tavrel/workers/quilden/resolve.h"
#include "tavrel/workers/quilden/walk.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

/// A line longer than a reply can never be shown whole, so no more of it is kept.
constexpr std::size_t LONGEST_KEPT_LINE = WORKER_REPLY_LIMIT;
/// How much of a cut line is kept before its first match.
constexpr std::size_t LEAD_BEFORE_MATCH = 256;

/// The start of the character at or before `at` in valid UTF-8.
std::size_t char_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
    --at;
  }
  return std::min(at, text.size());
}

/// At most `LONGEST_KEPT_LINE` bytes of `line` from `from` on, cut at a character's start.
std::string kept_part(std::string_view line, std::size_t from = 0) {
  const std::string_view rest = line.substr(from);
  if (rest.size() <= LONGEST_KEPT_LINE) return std::string(rest);
  return std::string(rest.substr(0, char_start(rest, LONGEST_KEPT_LINE)));
}

/// Opens what the walk found, judged by its directory entry and by one look at what was opened: a
/// link's target is looked at before it is opened, since opening a pipe or a device can act on
/// it. Nothing for what is no regular file.
struct FoundFile {
  Descriptor file;
  /// Where the file ends, as far as its size can tell: not for one that holds no blocks, such as
  /// those of /proc, which say 0 bytes and are made as they are read.
  std::optional<std::size_t> size;
};

std::optional<FoundFile> open_found(const fs::directory_entry& entry) {
  std::error_code unknown;
  const bool is_link = entry.is_symlink(unknown);
  if (is_link ? !fs::is_regular_file(entry.path(), unknown) : !entry.is_regular_file(unknown)) {
    return std::nullopt;
  }
  Descriptor file(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                   (is_link ? 0 : O_NOFOLLOW)));
  if (!file) {
    if (errno == ELOOP || errno == ENXIO || errno == ENOENT) return std::nullopt;  // Changed.
    throw_errno(entry.path().native());
  }
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) throw_errno(entry.path().native());
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return FoundFile{.file = std::move(file),
                   .size = status.st_blocks > 0
                               ? std::optional(static_cast<std::size_t>(status.st_size))
                               : std::nullopt};
}

/// Gathers the matches of the files searched in turn, up to a number.
class Search {
 public:
  Search(std::string_view regex, std::int64_t max_results, std::int64_t context_lines)
      : _expression(regex),
        _prefilter(regex),
        _most(max_results),
        _context(static_cast<std::size_t>(std::max<std::int64_t>(context_lines, 0))) {}

  /// Tested after each match and after each file, so that a cap below 1 still lets the first
  /// file that is read give its first match.
  [[nodiscard]] bool is_full() const { return _full; }

  /// Searches the open file `file`, whose path is `path`; what cannot be read is noted as skipped.
  void search(const fs::path& path, const Descriptor& file,
              std::optional<std::size_t> size = std::nullopt) {
    _file = path_text(path);
    _line_number = 0;
    _before.clear();
    _waiting = 0;
    try {
      LineStream lines(file.get(), path.native(), _buffer, size);
      while (const auto stretch = lines.next()) {
        _search_stretch(*stretch);
        if (stretch->cut) {
          skip(path, fmt::format("Line {} is longer than {} bytes: only its start was searched",
                                 _line_number, LineStream::LONGEST_LINE));
        }
        if (is_full() && _waiting == 0) return;
      }
      _full = _full || std::ssize(_matches) >= _most;
    } catch (const std::system_error& error) {
      skip(path, error.code().message());
    }
  }

  void skip(const fs::path& path, std::string reason) {
    _skipped.push_back({.path = path, .reason = std::move(reason)});
  }

  void skip_all(std::span<const Skipped> skipped) {
    _skipped.insert(_skipped.end(), skipped.begin(), skipped.end());
  }

  Json result() && {
    Json result = counted("matches", std::move(_matches));
    add_skipped(result, _skipped);
    return result;
  }

 private:
  void _search_stretch(const Stretch& stretch) {
    // Most stretches hold no match: they are only counted, unless lines of context are wanted.
    const bool needs_lines = _waiting > 0 || _context > 0;
    if (!needs_lines && (is_full() || !_prefilter.may_match(stretch.bytes))) {
      if (!stretch.last) _line_number += count_lines(stretch.bytes);
      return;
    }
    const std::string text = decode_text(std::string(stretch.bytes));
    for (const std::string_view line : split_lines(text)) {
      ++_line_number;
      _give_context_after(line);
      if (!is_full() && _prefilter.may_match(line)) {
        if (const auto found = _expression.search(line)) _add_match(line, found->begin);
      }
      if (_context > 0) {
        _before.emplace_back(kept_part(line));
        if (_before.size() > _context) _before.pop_front();
      }
    }
  }

  void _add_match(std::string_view line, std::size_t match_begin) {
    Json match = {{"file", _file},
                  {"line_number", _line_number},
                  {"line", ""},
                  {"context_before", _before},
                  {"context_after", Json::array()}};
    if (line.size() <= LONGEST_KEPT_LINE) {
      match["line"] = line;
    } else {
      // Cut around the first match, which the answer must show.
      const std::size_t from =
          char_start(line, match_begin > LEAD_BEFORE_MATCH ? match_begin - LEAD_BEFORE_MATCH : 0);
      match["line"] = kept_part(line, from);
      match["line_cut"] = true;
      if (from > 0) match["line_head_cut"] = true;
    }
    _matches.push_back(std::move(match));
    if (_context > 0) ++_waiting;
    _full = std::ssize(_matches) >= _most;
  }

  /// Gives `line` to the matches that still lack lines after them.
  void _give_context_after(std::string_view line) {
    for (std::size_t i = _matches.size() - _waiting; i < _matches.size(); ++i) {
      Json& after = _matches[i]["context_after"];
      after.push_back(kept_part(line));
      if (after.size() == _context) --_waiting;
    }
  }

  Regex _expression;
  Prefilter _prefilter;
  std::int64_t _most;
  std::size_t _context;
  Json _matches = Json::array();
  bool _full = false;
  std::vector<Skipped> _skipped;
  // Of the file being searched:
  std::string _file;
  std::size_t _line_number = 0;
  std::deque<std::string> _before;
  std::string _buffer;
  std::size_t _waiting = 0;  ///< The last matches, which lack lines of context after them.
};

/// Cuts the lines of the matches that would not fit in a reply of their own, since asking for
/// fewer matches cannot shorten them: a matched line by `line_cut`, a line of context by
/// `context_before_cut` or `context_after_cut`. Matches too many for the reply are left whole, for
/// the caller to ask for fewer.
void fit_lines(Json& result) {
  const std::size_t without_matches =
      dump_line(workers::reply_with(counted("matches", Json::array()))).size();
  std::vector<workers::Cuttable> texts;
  for (Json& match : result["matches"]) {
    if (without_matches + dump_line(match).size() <= WORKER_REPLY_LIMIT) continue;
    texts.push_back({&match["line"], &match, "line"});
    for (const std::string_view key : {"context_before", "context_after"}) {
      for (Json& line : match[key]) texts.push_back({&line, &match, key});
    }
  }
  workers::share_room(result, texts);
}

}  // namespace

Json grep_files(std::string_view path, std::string_view regex, std::string_view file_pattern,
                std::int64_t max_results, std::int64_t context_lines) {
  const fs::path root = resolve_existing(path, DIRECTORY_NOT_FOUND);
  Search search(regex, max_results, context_lines);

  std::error_code unknown;
  if (fs::is_regular_file(root, unknown)) {
    // A file is searched as a directory that holds it alone would be.
    try {
      search.search(root, naming(path, [&] { return open_regular(root, O_RDONLY); }));
    } catch (const std::system_error& error) {
      search.skip(root, error.code().message());
    }
  } else {
    Walk walk(root, file_pattern);
    for (const auto* entry = walk.next(); entry != nullptr && !search.is_full();
         entry = walk.next()) {
      try {
        if (const auto found = open_found(*entry)) {
          search.search(entry->path(), found->file, found->size);
        }
      } catch (const std::system_error& error) {
        search.skip(entry->path(), error.code().message());
      }
    }
    search.skip_all(walk.skipped());
  }
  Json result = std::move(search).result();
  fit_lines(result);
  return result;
}

}  // namespace tavrel::quilden
