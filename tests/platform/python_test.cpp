/*
 * Runs small scripts through the embedded interpreter and checks what they leave behind in the
 * host: its SIGINT handler, its locale, threads still running, and the text of a syntax error.
 */
#include <clocale>
#include <csignal>

#include "support/expect.h"
#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/platform/python/syntax.h"

namespace tavrel::test {
namespace {

void run_python(std::string_view source) {
  const python::Gil gil;
  python::execute(python::compile(python::to_str(source), python::to_str("<test>")),
                  pybind11::dict());
}

TEST(Python, LeavesTheHostsInterruptAndLocaleAlone) {
  std::signal(SIGINT, SIG_DFL);
  const std::string locale = std::setlocale(LC_CTYPE, nullptr);
  run_python("import asyncio\nasyncio.run(asyncio.sleep(0))");
  EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), locale);
}

TEST(Python, ThreadsOfScriptsRunWhileTheHostDoesOtherThings) {
  // The timer is due 50 ms after the script starts it, by which time run_python has normally
  // returned, so the directory appears only if script threads get the Gil while the host polls.
  run_python("import os, threading\nthreading.Timer(0.05, os.mkdir, ['done']).start()");
  EXPECT_TRUE(eventually([] { return fs::exists("done"); }));
}

TEST(Python, ASyntaxErrorNamesItsFileAndLine) {
  EXPECT_FALSE(python::check_syntax("x = 1", "skill.py"));
  EXPECT_EQ(python::check_syntax("\nx = = 1", "skill.py").value_or(python::SyntaxError{}).text,
            "invalid syntax (skill.py, line 2)");
}

}  // namespace
}  // namespace tavrel::test
