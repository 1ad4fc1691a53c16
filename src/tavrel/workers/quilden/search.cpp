#include "tavrel/workers/quilden/search.h"

#include <algorithm>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "tavrel/base/channel.h"
#include "tavrel/base/files.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/content.h"
#include "tavrel/workers/quilden/listing.h"
#include "tavrel/workers/quilden/prefilter.h"
#include "tavrel/workers/quilden/resolve.h"
#include "tavrel/workers/quilden/walk.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

/// Nothing for an entry that is no regular file, or that we may not read.
std::optional<std::string_view> searchable_bytes(const fs::directory_entry& entry,
                                                 std::string& buffer) {
  if (std::error_code broken_link; !entry.is_regular_file(broken_link)) return std::nullopt;
  try {
    return read_bytes(entry.path(), buffer);
  } catch (const FileRefusal&) {
    return std::nullopt;  // Made something else since the walk saw it.
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::permission_denied ||
        error.code() == std::errc::operation_not_permitted) {
      return std::nullopt;
    }
    throw;
  }
}

Json describe_match(const fs::path& file, std::span<const std::string_view> lines,
                    std::size_t index, std::size_t context) {
  const auto before = lines.first(index);
  const auto after = lines.subspan(index + 1);
  return {{"file", path_text(file)},
          {"line_number", index + 1},
          {"line", lines[index]},
          {"context_before", before.last(std::min(context, before.size()))},
          {"context_after", after.first(std::min(context, after.size()))}};
}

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
  const Regex expression(regex);
  const Prefilter prefilter(regex);
  const auto context = static_cast<std::size_t>(std::max<std::int64_t>(context_lines, 0));

  Json matches = Json::array();
  const auto is_full = [&] { return std::ssize(matches) >= max_results; };
  const auto search = [&](const fs::path& file, std::string_view bytes) {
    const std::string text = decode_text(std::string(bytes));
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!prefilter.may_match(lines[i]) || !expression.found_in(lines[i])) continue;
      matches.push_back(describe_match(file, lines, i, context));
      if (is_full()) return;
    }
  };

  std::string buffer;
  for (Walk walk(root, file_pattern); const auto* entry = walk.next();) {
    const auto bytes = searchable_bytes(*entry, buffer);
    if (!bytes) continue;
    if (prefilter.may_match(*bytes)) search(entry->path(), *bytes);
    if (is_full()) break;
  }
  Json result = counted("matches", std::move(matches));
  fit_lines(result);
  return result;
}

}  // namespace tavrel::quilden
