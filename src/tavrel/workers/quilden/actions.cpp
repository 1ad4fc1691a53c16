#include "tavrel/workers/quilden/actions.h"

#include <algorithm>
#include <array>

#include "tavrel/workers/quilden/content.h"
#include "tavrel/workers/quilden/listing.h"
#include "tavrel/workers/quilden/manage.h"
#include "tavrel/workers/quilden/search.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

constexpr std::int64_t DEFAULT_MAX_RESULTS = 100;

std::string text(const Arguments& command, std::string_view name, const char* fallback = "") {
  return command.get<std::string>(name, fallback);
}

template <typename T>
std::optional<T> nullable(const Arguments& command, std::string_view name) {
  return command.get<std::optional<T>>(name, std::nullopt);
}

std::int64_t max_results(const Arguments& command) {
  return command.get<std::int64_t>("max_results", DEFAULT_MAX_RESULTS);
}

struct Action {
  std::string_view name;
  Json (*run)(const Arguments& command);
};

constexpr auto ACTIONS = std::to_array<Action>({
    {"read",
     [](const Arguments& c) {
       return read_file(text(c, "path"), nullable<std::int64_t>(c, "start_line"),
                        nullable<std::int64_t>(c, "end_line"));
     }},
    {"write",
     [](const Arguments& c) {
       return write_file(text(c, "path"), text(c, "content"), c.get<bool>("create_dirs", true));
     }},
    {"append", [](const Arguments& c) { return append_file(text(c, "path"), text(c, "content")); }},
    {"edit",
     [](const Arguments& c) {
       return edit_file(text(c, "path"), c.get<std::vector<Json>>("edits", {}));
     }},
    {"delete", [](const Arguments& c) { return delete_file(text(c, "path")); }},
    {"move", [](const Arguments& c) { return move_file(text(c, "src"), text(c, "dst")); }},
    {"copy", [](const Arguments& c) { return copy_file(text(c, "src"), text(c, "dst")); }},
    {"mkdir", [](const Arguments& c) { return make_dir(text(c, "path")); }},
    {"list",
     [](const Arguments& c) {
       return list_dir(text(c, "path", "."), c.get<bool>("recursive", false),
                       nullable<std::string>(c, "pattern").value_or(""));
     }},
    {"find",
     [](const Arguments& c) {
       return find_files(text(c, "path", "."), text(c, "pattern", "*"), max_results(c));
     }},
    {"grep",
     [](const Arguments& c) {
       return grep_files(text(c, "path", "."), text(c, "regex"), text(c, "file_pattern", "*"),
                         max_results(c), c.get<std::int64_t>("context_lines", 0));
     }},
    {"diff", [](const Arguments& c) { return diff_files(text(c, "file_a"), text(c, "file_b")); }},
});

}  // namespace

Json handle_command(std::string_view action, const Arguments& command) {
  const auto* entry = std::ranges::find(ACTIONS, action, &Action::name);
  if (entry == ACTIONS.end()) return workers::unknown_action(action);
  return workers::reply_with(entry->run(command));
}

}  // namespace tavrel::quilden
