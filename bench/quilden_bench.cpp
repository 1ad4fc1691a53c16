// The file worker's search against ripgrep, and its comparison against GNU diff.

#include <fmt/format.h>

#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "tavrel/base/json.h"

namespace tavrel::bench {
namespace {

constexpr const char* TREE = "/usr/include";
constexpr int LINES = 20'000;

void ask_worker(const Json& command) {
  const std::string reply =
      run_program({installation_dir() / "workers/quilden"}, dump_line(command));
  // The reply's text decides, because a worker may end with status 0 and still report an error.
  if (!reply.starts_with(R"({"success": true)")) throw std::runtime_error(reply);
}

void compare_search(const char* regex, double at_most) {
  // `Comparison` only views its texts, so this string needs a name that lives until `compare`
  // returns.
  const std::string what = fmt::format("grep {}", regex);
  // `rg` runs on one thread and skips no ignored, hidden or binary files. It ends with status 1
  // when nothing matches, which is accepted here.
  compare(
      {.what = what, .peer = "rg -j1 -uuu", .at_most = at_most, .rounds = 7},
      [&] { ask_worker({{"action", "grep"}, {"path", TREE}, {"regex", regex}}); },
      [&] { run_program({"rg", "-j1", "-uuu", regex, TREE}, {}, 1); });
}

/// Every `period`-th line differs between two versions.
std::string source_text(int version, int period) {
  std::string text;
  for (int i = 0; i < LINES; ++i) {
    // `period` must be at least 1. At 1000, 20 of the 20,000 lines carry the version and the rest
    // are equal; at 1, every line differs.
    text += fmt::format("  total += weigh(items[{}], {});\n", i, i % period == 0 ? version : 0);
  }
  return text;
}

void compare_diff(std::string_view what, int period) {
  test::put_file("a", source_text(1, period));
  test::put_file("b", source_text(2, period));
  // `diff` ends with status 1 when the files differ, as they do here, and with 2 on trouble, which
  // still throws.
  compare(
      {.what = what, .peer = "diff -u", .at_most = 3, .rounds = 41},
      [] { ask_worker({{"action", "diff"}, {"file_a", "a"}, {"file_b", "b"}}); },
      [] { run_program({"diff", "-u", "a", "b"}, {}, 1); });
}

}  // namespace
}  // namespace tavrel::bench

int main() {
  const tavrel::test::ScratchHome home;
  tavrel::bench::compare_search("no_such_name_zqx", 1.3);
  tavrel::bench::compare_search("(?i)abcde|vwxyz", 2.5);
  tavrel::bench::compare_search(R"(\w+_zqx\d+)", 5);
  tavrel::bench::compare_diff("diff, nearly equal", 1000);
  tavrel::bench::compare_diff("diff, wholly different", 1);
}
