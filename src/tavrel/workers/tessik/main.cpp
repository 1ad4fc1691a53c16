/// The analysis worker: tells what is in one Python source file, without running it.

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/fields.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/serve.h"
#include "tavrel/workers/tessik/analysis.h"
#include "tavrel/workers/tessik/parser.h"

namespace tavrel::tessik {
namespace {

// Counted in characters of the dump, so the cut can fall in the middle of a nested node and leave
// its brackets open.
constexpr std::size_t MAX_DUMP_CHARS = 5000;

using workers::Action;

/// What every action reads: the Python file's `path`.
struct OnFile {
  std::string path;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("path", &OnFile::path).needed()};
  }
};

// Wraps `run` so that its result becomes a success reply; what it throws is left to the serving
// loop, which makes a failure reply of it. `run` is a plain function pointer, so the lambdas in
// the table must not capture anything.
Action on_file(std::string_view name, Json (*run)(std::string_view path)) {
  return workers::action<OnFile>(
      name, [run](const OnFile& command) { return workers::reply_with(run(command.path)); });
}

// Each command parses its file afresh, and no tree is kept from one to the next, so an edited file
// is seen at once. `find_todos` needs only the text but still goes through `parse_file`, so it
// fails on a file that is not valid Python. The temporary modules may die with their expressions
// because the records own their strings.
const std::vector<Action> ACTIONS = {
    on_file("analyze", [](auto path) { return full_analysis(path).to_dict(); }),
    on_file("parse_ast",
            [](auto path) { return Json{{"ast", first_chars(dump_file(path), MAX_DUMP_CHARS)}}; }),
    on_file("find_functions", [](auto path) { return to_dicts(find_functions(parse_file(path))); }),
    on_file("find_classes", [](auto path) { return to_dicts(find_classes(parse_file(path))); }),
    on_file("find_imports", [](auto path) { return to_dicts(find_imports(parse_file(path))); }),
    on_file("find_todos",
            [](auto path) { return to_dicts(find_todos(parse_file(path).source())); }),
    on_file("complexity",
            [](auto path) { return to_dicts(calculate_complexity(parse_file(path))); }),
    on_file("symbols", [](auto path) { return extract_symbols(parse_file(path)).to_dict(); }),
    on_file("call_graph", [](auto path) { return build_call_graph(parse_file(path)).to_dict(); }),
    on_file("summarize",
            [](auto path) { return summarize_file(path, parse_file(path)).to_dict(); }),
};

/// A fault of the file is reported before one of the action.
Json unknown_action(std::string_view action, const Arguments& command) {
  // Called only for what it throws; the module is dropped. A command without a path is tried with
  // an empty one.
  parse_file(command.get<std::string>("path", ""));
  return workers::unknown_action(action, ACTIONS);
}

}  // namespace
}  // namespace tavrel::tessik

int main() {
  return tavrel::workers::serve(tavrel::tessik::ACTIONS, tavrel::tessik::unknown_action);
}
