/// What a Python skill costs beyond its own work, alone and among many.

#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/log.h"
#include "tavrel/skills/skarn/runner.h"

namespace tavrel::bench {
namespace {

// The coroutine keeps only the pointer, so `name` must outlive the run, as the literals passed
// here do.
Async<> run_skill(const char* name) {
  const auto result = co_await skarn::PythonSkillRunner().run(name, Json::object());
  if (result.error) throw std::runtime_error(*result.error);
}

void run_at_once(const char* name, std::size_t count) {
  std::vector<Async<>> runs(count);
  for (Async<>& one : runs) one = run_skill(name);
  run(when_all(std::move(runs)));
}

void measure() {
  test::put_file(".tavrel/skills/trivial.py", "async def run(ctx, params): return {}");
  test::put_file(".tavrel/skills/sleeper.py",
                 "import asyncio\nasync def run(ctx, params): await asyncio.sleep(0.2)");
  // Runs the skill once before any comparison, so a broken setup throws here.
  run(run_skill("trivial"));

  compare(
      {.what = "skarn: a trivial skill", .peer = "python3 -c 'import asyncio'", .at_most = 0.1},
      [] { run(run_skill("trivial")); }, [] { run_program({"python3", "-c", "import asyncio"}); });
  // One sleeper takes at least 0.2 s, so a hundred in a row would need 20 s or more. The target of
  // 1.5 allows about 0.3 s, which only overlapping runs can reach.
  compare(
      {.what = "skarn: 100 overlapping sleepers", .peer = "one", .at_most = 1.5, .rounds = 5},
      [] { run_at_once("sleeper", 100); }, [] { run_at_once("sleeper", 1); });
}

}  // namespace
}  // namespace tavrel::bench

int main() {
  const tavrel::test::ScratchHome home;
  tavrel::set_log_level(tavrel::LogLevel::WARNING);
  tavrel::bench::measure();
}
