/// Runs scripts given as text. They check for themselves with `assert` where that reads best.
#pragma once

#include <string>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/skills/skarn/runner.h"

namespace tavrel::skarn {

/// Comes before the lines of a `run`.
inline constexpr const char* PRELUDE = R"(
import asyncio, contextlib, os, sys

@contextlib.contextmanager
def raises(kind, part=""):
    try:
        yield
    except kind as error:
        assert part in str(error), error
    else:
        raise AssertionError(f"no {kind}")

async def run(ctx, params):
)";

struct Skarn : testing::Test {
  static void install(const std::string& name, const std::string& source) {
    test::put_file(home_dir() / ".tavrel/skills" / (name + ".py"), source);
  }

  /// A run of the skill `name`, whose `run` consists of the indented lines `body`.
  [[nodiscard]] Async<PythonSkillResult> start(const std::string& body,
                                               Json params = Json::object(),
                                               const std::string& name = "demo") const {
    install(name, PRELUDE + body);
    return runner.run(name, std::move(params));
  }

  /// Fails the test, with the traceback, unless the run succeeds.
  PythonSkillResult passes(const std::string& body, Json params = Json::object()) {
    PythonSkillResult result = run(start(body, std::move(params)));
    EXPECT_EQ(result.success, true) << join(log.lines(), "\n");
    return result;
  }

  /// The run log without its times of day.
  static std::vector<std::string> messages(const PythonSkillResult& result) {
    std::vector<std::string> lines;
    for (const std::string& line : result.logs) {
      EXPECT_THAT(line, testing::ContainsRegex(R"(^\[[0-9]{2}:[0-9]{2}:[0-9]{2}\] )"));
      lines.push_back(line.substr(line.find(' ') + 1));
    }
    return lines;
  }

  test::LogCapture log;
  PythonSkillRunner runner;
  fs::path output = home_dir() / ".tavrel/skill_output/demo";
};

}  // namespace tavrel::skarn
