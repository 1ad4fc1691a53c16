#include "tavrel/workers/quilden/actions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/base/fields.h"
#include "tavrel/workers/quilden/content.h"
#include "tavrel/workers/quilden/listing.h"
#include "tavrel/workers/quilden/manage.h"
#include "tavrel/workers/quilden/search.h"

namespace tavrel::quilden {
namespace {

using workers::action;

/// What the actions on one file or directory read.
struct OnePath {
  std::string path;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &OnePath::path).needed()};
  }
};

struct Reading {
  std::string path;
  std::optional<std::int64_t> start_line;
  std::optional<std::int64_t> end_line;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &Reading::path).needed(),
                        field("start_line", &Reading::start_line),
                        field("end_line", &Reading::end_line)};
  }
};

struct Writing {
  std::string path;
  std::string content;
  bool create_dirs = true;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &Writing::path).needed(),
                        field("content", &Writing::content).main(),
                        field("create_dirs", &Writing::create_dirs)};
  }
};

struct Appending {
  std::string path;
  std::string content;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &Appending::path).needed(),
                        field("content", &Appending::content).main()};
  }
};

struct Editing {
  std::string path;
  /// Each item is judged when it is applied.
  std::vector<Json> edits;

  static constexpr auto fields() {
    return RecordFields{
        ARGUMENTS, field("path", &Editing::path).needed(),
        field("edits", &Editing::edits)
            .needed()
            .described_as("array of {find: text, replace: text, all: true or false}")};
  }
};

/// For a move or a copy.
struct Transfer {
  std::string src;
  std::string dst;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("src", &Transfer::src).needed(),
                        field("dst", &Transfer::dst).needed()};
  }
};

struct Listing {
  std::string path = ".";
  bool recursive = false;
  std::optional<std::string> pattern;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &Listing::path).noted("a directory"),
                        field("recursive", &Listing::recursive),
                        field("pattern", &Listing::pattern)};
  }
};

struct Finding {
  std::string path = ".";
  std::string pattern = "*";
  std::int64_t max_results = 100;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &Finding::path).noted("a directory"),
                        field("pattern", &Finding::pattern),
                        field("max_results", &Finding::max_results)};
  }
};

struct Searching {
  std::string path = ".";
  std::string regex;
  std::string file_pattern = "*";
  std::int64_t max_results = 100;
  std::int64_t context_lines = 0;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS,
                        field("path", &Searching::path).noted("a directory or a file"),
                        field("regex", &Searching::regex).main(),
                        field("file_pattern", &Searching::file_pattern),
                        field("max_results", &Searching::max_results),
                        field("context_lines", &Searching::context_lines)};
  }
};

struct Comparing {
  std::string file_a;
  std::string file_b;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("file_a", &Comparing::file_a).needed(),
                        field("file_b", &Comparing::file_b).needed()};
  }
};

}  // namespace

const std::vector<workers::Action>& actions() {
  static const auto table = workers::replying_with_results({
      action<Reading>("read",
                      [](const Reading& c) { return read_file(c.path, c.start_line, c.end_line); }),
      action<Writing>(
          "write", [](const Writing& c) { return write_file(c.path, c.content, c.create_dirs); }),
      action<Appending>("append",
                        [](const Appending& c) { return append_file(c.path, c.content); }),
      action<Editing>("edit", [](const Editing& c) { return edit_file(c.path, c.edits); }),
      action<OnePath>("delete", [](const OnePath& c) { return delete_file(c.path); }),
      action<Transfer>("move", [](const Transfer& c) { return move_file(c.src, c.dst); }),
      action<Transfer>("copy", [](const Transfer& c) { return copy_file(c.src, c.dst); }),
      action<OnePath>("mkdir", [](const OnePath& c) { return make_dir(c.path); }),
      action<Listing>(
          "list",
          [](const Listing& c) { return list_dir(c.path, c.recursive, c.pattern.value_or("")); }),
      action<Finding>(
          "find", [](const Finding& c) { return find_files(c.path, c.pattern, c.max_results); }),
      action<Searching>("grep",
                        [](const Searching& c) {
                          return grep_files(c.path, c.regex, c.file_pattern, c.max_results,
                                            c.context_lines);
                        }),
      action<Comparing>("diff", [](const Comparing& c) { return diff_files(c.file_a, c.file_b); }),
  });
  return table;
}

}  // namespace tavrel::quilden
