/// The analysis and tool workers against Python itself, as whole processes.

#include <stdexcept>
#include <string>
#include <vector>

#include "compare.h"
#include "support/scratch.h"
#include "tavrel/base/json.h"

namespace tavrel::bench {
namespace {

// Each timed call starts a new process on either side. The worker gets its command as one line of
// input, while the peer has everything in its arguments.
void compare_worker(const Comparison& comparison, std::string_view worker, const Json& command,
                    const std::vector<std::string>& peer) {
  const std::string program = installation_dir() / "workers" / worker;
  const std::string line = dump_line(command) + '\n';
  compare(
      comparison,
      [&] {
        const std::string reply = run_program({program}, line);
        // A worker can report failure in its reply, so the exit status alone is not enough. The
        // match is exact: `success` must be the first key, with one space after the colon.
        if (!reply.starts_with(R"({"success": true)")) throw std::runtime_error(reply);
      },
      [&] { run_program(peer); });
}

void compare_all() {
  const std::string python = TAVREL_PYTHON_EXECUTABLE;
  // `PYTHON_STDLIB` must be a string literal, as the compiler joins it to the next one.
  const std::string module = PYTHON_STDLIB "/_pydecimal.py";
  compare_worker(
      {.what = "tessik: analyze 6,000 lines",
       .peer = "python3 -I -S, only parsing",
       .at_most = 1.5},
      "tessik", {{"action", "analyze"}, {"path", module}},
      {python, "-I", "-S", "-c",
       "import ast, sys; ast.parse(open(sys.argv[1], encoding='utf-8').read())", module});

  const std::string code = "def main():\n    return 1\n";
  // This peer only starts and ends an interpreter, so the ratio sets a worker's whole run against
  // Python's bare start.
  const std::vector<std::string> idle = {python, "-c", "pass"};
  compare_worker(
      {.what = "ambrik: validate", .peer = "python3 -c pass", .at_most = 1.5, .rounds = 41},
      "ambrik", {{"action", "validate"}, {"code", code}}, idle);
  compare_worker(
      {.what = "ambrik: run_function", .peer = "python3 -c pass", .at_most = 1.5, .rounds = 41},
      "ambrik", {{"action", "run_function"}, {"path", test::put_file("tool.py", code)}}, idle);
}

}  // namespace
}  // namespace tavrel::bench

int main() {
  const tavrel::test::ScratchHome home;
  tavrel::bench::compare_all();
}
