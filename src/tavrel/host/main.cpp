/// The `tavrel` program, which stands where the assistant's core would and calls the components.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <span>
#include <thread>

#include "tavrel/base/channel.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/log.h"
#include "tavrel/base/text.h"
#include "tavrel/host/command_line.h"
#include "tavrel/host/ending.h"
#include "tavrel/host/session.h"
#include "tavrel/platform/python/interpreter.h"

namespace tavrel::host {
namespace {

struct Invocation {
  std::string call;
  std::vector<std::string> words;
  std::string log_level = std::string(enum_text(DEFAULT_LOG_LEVEL));
  bool help = false;
  bool echo = false;
  bool version = false;
};

constexpr auto LOG_LEVELS = texts_of(LogLevel{}).texts;

Invocation parse_command_line(int argc, char** argv) {
  Invocation invocation;
  CLI::App app;
  app.set_help_flag();
  app.add_flag("-h,--help", invocation.help);
  app.add_flag("--echo", invocation.echo);
  app.add_flag("--version", invocation.version);
  app.add_option("--log-level", invocation.log_level)->check(CLI::IsMember(LOG_LEVELS));
  app.add_option("call", invocation.call);
  app.add_option("words", invocation.words);
  app.parse(argc, argv);
  return invocation;
}

/// The help that shows how to use `call`: its component's, if there is one of that name.
std::string help_for(const Session& session, std::string_view call) {
  const std::string_view name = call.substr(0, call.find('.'));
  const bool known = std::ranges::any_of(
      session.components(), [&](const Component& owner) { return owner.name == name; });
  return known ? fmt::format("tavrel {} --help", name) : "tavrel --help";
}

/// How the program is to end: with `status`, or by `signal` when that is not 0.
struct Outcome {
  int status;
  int signal = 0;
};

/// Whether the two descriptors open one regular file. A terminal may well be both.
bool open_one_file(int one, int other) {
  struct stat first{};
  struct stat second{};
  return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 && S_ISREG(first.st_mode) &&
         is_same_file(first, second);
}

/// Throws `ValueError` for what the command line gives beside a request that takes none of it, so
/// that `tavrel --version extra` is not mistaken for a request that was carried out whole.
void refuse_what_goes_unused(const Invocation& invocation) {
  const auto& [call, words, log_level, help, echo, version] = invocation;
  if (version && (!call.empty() || help || echo)) {
    throw ValueError(fmt::format("--version takes nothing else, not '{}'", !call.empty() ? call
                                                                           : help        ? "--help"
                                                                                  : "--echo"));
  }
  if (help && !words.empty() && call != "help") {
    throw ValueError(fmt::format("--help takes a component alone, not '{}'", words.front()));
  }
  if (echo && call != "batch") throw ValueError("--echo is an option of batch alone");
}

/// The file that `tavrel batch` reads, opened before the standard streams are moved away, so that
/// `/dev/stdin` still names the real one. Nothing for the standard input itself, given as `-` or
/// not at all.
std::optional<Descriptor> batch_input(const Invocation& invocation) {
  const auto& [call, words, log_level, help, echo, version] = invocation;
  if (call != "batch" || help) return std::nullopt;
  if (words.size() > 1) throw ValueError("batch takes one file at most");
  // As with `tavrel batch f >> f`, whose answers would be read back as calls without end.
  const auto refuse_if_output = [&](int input, std::string_view name) {
    if (open_one_file(input, STDOUT_FILENO)) {
      throw ValueError(fmt::format("The input is the output: {}", name));
    }
  };
  if (words.empty() || words[0] == "-") {
    refuse_if_output(STDIN_FILENO, "-");
    return std::nullopt;
  }
  Descriptor file = open_file(words[0], O_RDONLY);
  // With a standard stream closed, the file took its number, out of which the streams are moved.
  if (file.get() <= STDERR_FILENO) {
    file = Descriptor::checked(::fcntl(file.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1), words[0]);
  }
  refuse_if_output(file.get(), words[0]);
  return file;
}

/// The help that `tavrel help [COMPONENT]` asks for: the overview, or one component's.
std::string asked_help(const Session& session, std::span<const std::string> words) {
  if (words.size() > 1) throw ValueError("help takes one component at most");
  if (words.empty()) return overview_help(session.components());
  return component_help(session.component(split(words[0], ".").front()));
}

int respond(Session& session, Channel& channel, std::optional<Descriptor> input,
            const Invocation& invocation) {
  const auto& [call, words, log_level, help, echo, version] = invocation;
  if (version) {
    session.print(fmt::format("tavrel {}", PROGRAM_VERSION));
    return static_cast<int>(ExitStatus::OK);
  }
  if (call == "batch" && !help) {
    return session.batch(input ? std::move(*input) : std::move(channel.input), echo);
  }
  if (call == "help") {
    session.print(asked_help(session, words));
    return static_cast<int>(ExitStatus::OK);
  }
  if (contains(call, ".") && !help) return session.call_once(call, parse_arguments(words));

  const std::string text = call.empty() || call == "batch"
                               ? overview_help(session.components())
                               : component_help(session.component(split(call, ".").front()));
  if (help) {
    session.print(text);
    return static_cast<int>(ExitStatus::OK);
  }
  // Without a call, the help is the answer to wrong usage, which goes where errors go.
  report(text);
  return static_cast<int>(ExitStatus::USAGE);
}

/// What it throws is wrong usage, found before the call or by the call itself.
Outcome execute(const Invocation& invocation) {
  const auto& [call, words, log_level, help, echo, version] = invocation;
  set_log_level(enum_value<LogLevel>(log_level));
  refuse_what_goes_unused(invocation);
  std::optional<Descriptor> input = batch_input(invocation);
  Channel channel = claim_standard_streams();
  Session session(std::move(channel.output));
  const std::string usage = help_for(session, call);  // Now: the components end with the call.
  try {
    const int status = respond(session, channel, std::move(input), invocation);
    return {.status = status, .signal = session.ended_by()};
  } catch (const std::invalid_argument& error) {
    throw UsageError(with_hint(error, words), usage);
  }
}

/// Ends the program by `signal`'s default action, so that whoever started it sees the signal.
[[noreturn]] void end_by(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);  // Should the signal be blocked, as a shell would report it.
}

/// Gives the threads, exit functions and open files of skills their proper end. A thread that never
/// ends must not keep the program alive, so after a few seconds it ends all the same.
void finish_python(Outcome outcome) {
  if (!python::is_started()) return;
  std::thread([outcome] {
    std::this_thread::sleep_for(Ending::GRACE);
    tavrel::report("tavrel: A script's threads or exit functions did not end");
    if (outcome.signal != 0) end_by(outcome.signal);
    std::_Exit(outcome.status);
  }).detach();
  python::finish_with_bindings();
}

}  // namespace
}  // namespace tavrel::host

int main(int argc, char** argv) {
  using namespace tavrel::host;
  // A closed log and a file that grows too large are errors to report, not reasons to die.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  Outcome outcome{.status = static_cast<int>(ExitStatus::USAGE)};
  try {
    outcome = execute(parse_command_line(argc, argv));
  } catch (const UsageError& error) {
    tavrel::report(fmt::format("tavrel: {}\nSee `{}`.", tavrel::error_text(error), error.help()));
  } catch (const std::exception& error) {
    tavrel::report(fmt::format("tavrel: {}\nSee `tavrel --help`.", tavrel::error_text(error)));
  }
  finish_python(outcome);  // A call that found its own arguments wrong may have started it.
  if (outcome.signal != 0) end_by(outcome.signal);
  return outcome.status;
}
