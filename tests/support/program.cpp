/*
 * Starts the built program, either for one complete run or as a `Batch` that exchanges lines of
 * JSON with it. Each exchange drives the event loop until it is done. Output passes through
 * `next_line`, which also stores event lines, so that events met while waiting for an answer can
 * still be found later.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/files.h"

namespace tavrel::test {
namespace {

// Limits a whole run of `run_command`, but just a single line or the final wait in a `Batch`.
constexpr Seconds PATIENCE = 120s;

ProcessResult run_command(std::vector<std::string> argv, std::string input) {
  return run(system_runner().run({.argv = std::move(argv)}, PATIENCE, std::move(input)));
}

}  // namespace

std::string tavrel_program() { return installation_dir() / "bin" / "tavrel"; }

ProcessResult run_tavrel(std::vector<std::string> arguments, std::string input) {
  arguments.insert(arguments.begin(), tavrel_program());
  return run_command(std::move(arguments), std::move(input));
}

ProcessResult run_tavrel_on_full_disk(std::vector<std::string> arguments, std::string input) {
  // The limit counts in blocks of 512 bytes. An ignored signal stays ignored in the program.
  arguments.insert(
      arguments.begin(),
      {"/bin/sh", "-c", R"(ulimit -f 1 && trap '' XFSZ && exec "$0" "$@")", tavrel_program()});
  return run_command(std::move(arguments), std::move(input));
}

// Its log, and any sanitizer report, is shown when the test fails.
Batch::Batch(std::string_view shell_first, const std::vector<std::string>& options)
    : _child({.argv = [&] {
        // The shell takes the word after the script as `$0`, here the program, and the options as
        // `$@`. `exec` then puts the program in the shell's place, so the child's process id is
        // the program's own.
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string(shell_first) + R"(
exec "$0" "$@" batch 2>>"$HOME/../batch.log")",
                                         tavrel_program()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
      }()}) {}

Batch::~Batch() {
  const fs::path log = home_dir() / "../batch.log";
  if (testing::Test::HasFailure() && fs::exists(log)) std::cerr << read_bytes(log);
}

void Batch::send(const std::string& call, const Json& args) {
  run(_child.input().write(dump_line({{"call", call}, {"args", args}}) + '\n'));
}

void Batch::send_with_id(const Json& id, const std::string& call, const Json& args) {
  run(_child.input().write(dump_line({{"id", id}, {"call", call}, {"args", args}}) + '\n'));
}

Json Batch::next_line() {
  const auto text = run(with_timeout(_child.output().read_line(), PATIENCE));
  Json line = text ? parse_json(*text) : Json();
  if (line.contains("event")) _events.push_back(line);
  return line;
}

// Events that arrive before the answer are skipped here but stay in `_events`. At the end of the
// output the line is null, which has no member "event", so null is returned.
Json Batch::call(const std::string& call, const Json& args) {
  send(call, args);
  Json line = next_line();
  while (line.contains("event")) line = next_line();
  return line;
}

// Looks through the stored events first and reads on when they run out: with two stored and
// neither matching, it reads until there is a third. Other lines read on the way are dropped, so
// an answer that is still due must be fetched first.
Json Batch::await_event(const std::string& key) {
  for (std::size_t seen = 0;; ++seen) {
    while (seen == _events.size()) {
      if (next_line().is_null()) throw std::runtime_error("No event has the member " + key);
    }
    if (_events[seen]["data"].contains(key)) return _events[seen]["data"];
  }
}

void Batch::end_input() { _child.input().close(); }

// Reading to the end keeps the program from blocking on a full pipe before it can exit, and still
// collects its last events.
int Batch::finish(int signal) {
  if (signal == 0) {
    end_input();
  } else {
    ::kill(_child.pid(), signal);
  }
  while (!next_line().is_null()) {
  }
  return run(with_timeout(_child.wait(), PATIENCE));
}

int Batch::hang_up() {
  _child.input().close();
  _child.output() = StreamReader();
  return run(with_timeout(_child.wait(), PATIENCE));
}

}  // namespace tavrel::test
