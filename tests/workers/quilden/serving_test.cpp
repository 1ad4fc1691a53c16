/*
 * Checks the worker's serving loop: one request per line in, one JSON reply per line out, in
 * order, until quit or the end of the input. Most tests hand serve a whole input and compare the
 * output it returns. The last one talks to a live ChildProcess instead, because it has to act
 * between a reply and the next request.
 */
#include <fmt/format.h>

#include <csignal>

#include "tavrel/base/text.h"
#include "tavrel/platform/process/child_process.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view GOODBYE = R"({"success": true, "result": "goodbye"})";

TEST(ServingLoop, AnswersEachLineInOrderUntilQuit) {
  constexpr std::string_view VALID =
      "; valid: read, write, append, edit, delete, move, copy, mkdir, list, find, grep, diff";
  // Blank lines get no reply, and spaces or a \r around a request do no harm. Actions are
  // case-sensitive, so "Quit" is unknown. A near miss such as "raed" gets a suggestion in place of
  // the list of valid actions.
  EXPECT_EQ(
      serve("\n \t\n  {} \r\n"
            R"({"action": 5})"
            "\n"
            R"({"action": "Quit"})"
            "\n"
            R"({"action": "raed"})"
            "\n"
            R"({"action": "quit"})"
            "\n"
            R"({"action": "mkdir", "path": "late"})"
            "\n"),
      fmt::format(R"({{"success": false, "error": "Unknown action: {0}"}})"
                  "\n"
                  R"({{"success": false, "error": "Unknown action: 5{0}"}})"
                  "\n"
                  R"({{"success": false, "error": "Unknown action: Quit{0}"}})"
                  "\n"
                  R"({{"success": false, "error": "Unknown action: raed; did you mean 'read'?"}})"
                  "\n"
                  R"({{"success": true, "result": "goodbye"}})"
                  "\n",
                  VALID));
  // The mkdir came after quit, so it must not have been carried out.
  EXPECT_FALSE(fs::exists("late"));
  EXPECT_EQ(serve(""), "");
}

TEST(ServingLoop, RefusesABadLineAndGoesOn) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json", "Invalid JSON: "},
      {"{} {}", "Invalid JSON: "},
      {"{\"action\": \"\xff\"}", "Invalid JSON: "},
      {R"({"action": "write", "path": "a", "content": "\ud800"})",
       "Not valid UTF-8: the lone surrogate U+D800 at position 0"},
      {std::string(200'000, '[') + std::string(200'000, ']'), "Invalid JSON: "},
      {"[1]", "'command' must be an object"},
      {R"({"action": "read", "path": 5})", "'path' must be a text, not a number"},
      {R"({"action": "find", "max_results": "10"})", "'max_results' must be an integer"},
      {R"({"action": "write", "path": "a", "content": null})", "'content' must be a text"},
      {R"({"action": "edit", "path": "a", "edits": {}})", "'edits' must be an array"},
      {R"({"action": "write", "path": "a\u0000b"})", "A path cannot hold a NUL"},
      {R"({"action": "list", "path": "~no-such-user"})", "Could not determine home"},
      {R"({"action": "write", "path": "a", "contnet": "x"})",
       "Unknown parameter 'contnet': write takes path, content, create_dirs; did you mean "
       "'content'?"},
      {R"({"action": "read", "file": "a"})",
       "Unknown parameter 'file': read takes path, start_line, end_line"},
      {R"({"action": "read", "pth": "a"})",
       "Unknown parameter 'pth': read takes path, start_line, end_line; did you mean 'path'?"},
  };
  for (const auto& [line, error] : cases) {
    SCOPED_TRACE(abbreviate(line, 80));
    // The quit has no newline after it and is still answered. Exactly two replies show that the
    // bad line got a single answer and the loop went on.
    const std::string output = serve(line + "\n" + R"({"action": "quit"})");
    const auto replies = split_lines(output);
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_THAT(value_text(parse_json(replies[0])["error"]), StartsWith(error));
    EXPECT_EQ(replies[1], GOODBYE);
    // A refused write must leave nothing behind, not even an empty file.
    EXPECT_FALSE(fs::exists("a"));
  }
}

TEST(ServingLoop, RepliesInOneAsciiLineOfAnyLength) {
  const std::string padding(300'000, 'x');
  const std::string output =
      serve(R"({"action": "write", "path": "a", "content": "\u00e9\n\ud83d\ude00)" + padding +
            "\"}\n" + R"({"action": "read", "path": "a"})");
  const auto replies = split_lines(output);
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(replies[1], R"({"success": true, "result": {"content": "\u00e9\n\ud83d\ude00)" +
                            padding + R"(", "total_lines": 2, "path": ")" + here("a") +
                            R"(", "size": 300007}})");
}

TEST(ServingLoop, DescribesTheTableItDispatchesOn) {
  const Json table = parse_json(serve(R"({"action": "describe"})"))["result"];
  // The twelve actions of the "valid:" list above, in the same order: edit is entry 3 and grep
  // entry 10. Neither quit nor describe is in that list.
  ASSERT_EQ(table.size(), 12U);
  EXPECT_EQ(table[3], parse_json(R"({"name": "edit", "parameters": [
      {"name": "path", "kind": "text"},
      {"name": "edits", "kind": "array of {find: text, replace: text, all: true or false}"}]})"));
  EXPECT_EQ(table[10]["parameters"][3], parse_json(R"({"name": "max_results", "kind": "integer",
                                                     "default": 100})"));
}

TEST(ServingLoop, AnswersAtOnceIgnoresInterruptsAndEndsWhenNobodyListens) {
  ChildProcess worker(worker_command());
  // The input stays open while the reply is awaited, so a worker that held replies back until the
  // end of its input would fail here.
  const auto ask = [&] {
    run(worker.input().write("{}\n"));
    return run(worker.output().read_line(1000)).value_or("");
  };
  EXPECT_THAT(ask(), HasSubstr("Unknown action"));
  // The first answer shows that the worker is already serving, so the signal cannot reach it
  // during start-up.
  worker.send_signal(SIGINT);
  EXPECT_THAT(ask(), HasSubstr("Unknown action"));

  // Replacing the reader drops the worker's only listener. The next request then gives it a reply
  // to write that nobody takes, and it must end with a non-zero status.
  worker.output() = StreamReader();
  run(worker.input().write("{}\n"));
  EXPECT_NE(run(worker.wait()), 0);
}

}  // namespace
}  // namespace tavrel::test
