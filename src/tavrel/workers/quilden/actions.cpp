#include "tavrel/workers/quilden/actions.h"

#include "tavrel/workers/quilden/content.h"
#include "tavrel/workers/quilden/listing.h"
#include "tavrel/workers/quilden/manage.h"
#include "tavrel/workers/quilden/search.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

using workers::Parameter;

std::string text(const Arguments& command, std::string_view name) {
  return command.get<std::string>(name);
}

template <typename T>
std::optional<T> nullable(const Arguments& command, std::string_view name) {
  return command.get<std::optional<T>>(name);
}

std::int64_t integer(const Arguments& command, std::string_view name) {
  return command.get<std::int64_t>(name);
}

constexpr std::string_view TEXT = "text";
constexpr std::string_view INTEGER = "integer";
constexpr std::string_view FLAG = "true or false";

const Parameter PATH{"path", TEXT, ""};
const Parameter WHERE{"path", TEXT, "."};
const Parameter CONTENT{"content", TEXT, ""};
const Parameter SOURCE{"src", TEXT, ""};
const Parameter DESTINATION{"dst", TEXT, ""};
const Parameter MAX_RESULTS{"max_results", INTEGER, 100};

}  // namespace

const std::vector<workers::Action>& actions() {
  static const auto table = workers::replying_with_results({
      {"read",
       {PATH, {"start_line", "integer or null", nullptr}, {"end_line", "integer or null", nullptr}},
       [](const Arguments& c) {
         return read_file(text(c, "path"), nullable<std::int64_t>(c, "start_line"),
                          nullable<std::int64_t>(c, "end_line"));
       }},
      {"write",
       {PATH, CONTENT, {"create_dirs", FLAG, true}},
       [](const Arguments& c) {
         return write_file(text(c, "path"), text(c, "content"), c.get<bool>("create_dirs"));
       }},
      {"append",
       {PATH, CONTENT},
       [](const Arguments& c) { return append_file(text(c, "path"), text(c, "content")); }},
      {"edit",
       {PATH, {"edits", "array of {find: text, replace: text, all: true or false}", Json::array()}},
       [](const Arguments& c) {
         return edit_file(text(c, "path"), c.get<std::vector<Json>>("edits"));
       }},
      {"delete", {PATH}, [](const Arguments& c) { return delete_file(text(c, "path")); }},
      {"move",
       {SOURCE, DESTINATION},
       [](const Arguments& c) { return move_file(text(c, "src"), text(c, "dst")); }},
      {"copy",
       {SOURCE, DESTINATION},
       [](const Arguments& c) { return copy_file(text(c, "src"), text(c, "dst")); }},
      {"mkdir", {PATH}, [](const Arguments& c) { return make_dir(text(c, "path")); }},
      {"list",
       {WHERE, {"recursive", FLAG, false}, {"pattern", "text or null", nullptr}},
       [](const Arguments& c) {
         return list_dir(text(c, "path"), c.get<bool>("recursive"),
                         nullable<std::string>(c, "pattern").value_or(""));
       }},
      {"find",
       {WHERE, {"pattern", TEXT, "*"}, MAX_RESULTS},
       [](const Arguments& c) {
         return find_files(text(c, "path"), text(c, "pattern"), integer(c, "max_results"));
       }},
      {"grep",
       {WHERE,
        {"regex", TEXT, ""},
        {"file_pattern", TEXT, "*"},
        MAX_RESULTS,
        {"context_lines", INTEGER, 0}},
       [](const Arguments& c) {
         return grep_files(text(c, "path"), text(c, "regex"), text(c, "file_pattern"),
                           integer(c, "max_results"), integer(c, "context_lines"));
       }},
      {"diff",
       {{"file_a", TEXT, ""}, {"file_b", TEXT, ""}},
       [](const Arguments& c) { return diff_files(text(c, "file_a"), text(c, "file_b")); }},
  });
  return table;
}

}  // namespace tavrel::quilden
