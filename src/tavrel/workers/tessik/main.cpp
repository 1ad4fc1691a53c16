/// The analysis worker: tells what is in one Python source file, without running it.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "tavrel/base/text.h"
#include "tavrel/workers/serve.h"
#include "tavrel/workers/tessik/analysis.h"
#include "tavrel/workers/tessik/parser.h"

namespace tavrel::tessik {
namespace {

constexpr std::size_t MAX_DUMP_CHARS = 5000;

using Path = std::string_view;

struct Action {
  std::string_view name;
  Json (*run)(Path path);
};

constexpr auto ACTIONS = std::to_array<Action>({
    {"analyze", [](Path path) { return full_analysis(path).to_dict(); }},
    {"parse_ast",
     [](Path path) { return Json{{"ast", first_chars(dump_file(path), MAX_DUMP_CHARS)}}; }},
    {"find_functions", [](Path path) { return to_dicts(find_functions(parse_file(path))); }},
    {"find_classes", [](Path path) { return to_dicts(find_classes(parse_file(path))); }},
    {"find_imports", [](Path path) { return to_dicts(find_imports(parse_file(path))); }},
    {"find_todos", [](Path path) { return to_dicts(find_todos(parse_file(path).source())); }},
    {"complexity", [](Path path) { return to_dicts(calculate_complexity(parse_file(path))); }},
    {"symbols", [](Path path) { return extract_symbols(parse_file(path)).to_dict(); }},
    {"call_graph", [](Path path) { return build_call_graph(parse_file(path)).to_dict(); }},
    {"summarize", [](Path path) { return summarize_file(path, parse_file(path)).to_dict(); }},
});

Json handle_command(std::string_view action, const Arguments& command) {
  const auto path = command.get<std::string>("path", "");
  const auto* found = std::ranges::find(ACTIONS, action, &Action::name);
  if (found != ACTIONS.end()) return workers::reply_with(found->run(path));
  parse_file(path);  // A fault of the file is reported before one of the action.
  return workers::unknown_action(action);
}

}  // namespace
}  // namespace tavrel::tessik

int main() { return tavrel::workers::serve(tavrel::tessik::handle_command); }
