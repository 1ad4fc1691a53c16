/*
 * Offers the running of tasks in worker processes as calls, and builds the help that goes with
 * them. Limits and program names in the texts are taken from the constants and the table of worker
 * types, so the help follows them when they change. Spawning, cancelling and stored results go
 * through one Corvath held in a Lazy, which the help uses as well: it starts workers to ask them
 * for their actions.
 */
#include "tavrel/core/corvath/corvath.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/async/task.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using corvath::Corvath;
using corvath::SubprocessTask;

// The limit of list_results, by default the one that Corvath itself declares.
struct ResultsShown {
  int limit = Corvath::RESULTS_SHOWN;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("limit", &ResultsShown::limit)};
  }
};

// Timeouts and cancellations count as failures too, since "completed" is the one status that
// passes.
bool task_failed(const Json& result) { return member(result, "status") != "completed"; }

/// The worker types that the installation serves itself.
std::vector<std::string_view> our_types() {
  // The views point at the names in the WORKER_TYPES table, so no text is copied.
  std::vector<std::string_view> names;
  for (const corvath::WorkerType& type : corvath::WORKER_TYPES)
    if (type.ours) names.push_back(type.name);
  return names;
}

// Turns a duration into text, so that the grace periods read alike in each summary that quotes
// them.
std::string seconds_text(Seconds seconds) { return float_text(seconds.count()); }

/// The longest that a worker that does not answer may take to end.
std::string grace_seconds() { return seconds_text(corvath::QUIT_GRACE + corvath::TERMINATE_GRACE); }

std::string spawn_summary() {
  // The names are put in quotes and later joined by " | ": two types a and b would read "a" | "b",
  // as alternatives for the JSON value.
  std::vector<std::string> quoted;
  for (const std::string_view name : our_types()) quoted.push_back(fmt::format(R"("{}")", name));
  // The adjacent literals form one format string, in which a doubled brace prints a single one.
  // The arguments fill the four places in order: the types, the whole grace period, the part after
  // the request to quit and the part after SIGTERM.
  return fmt::format(
      R"(Runs a task: {{"worker_type": {}, "command": {{"action": ...}}}}. One that does not )"
      R"(answer within its timeout reads as "timeout", with that duration, but answers up to )"
      "{} s later: its worker is given {} s to end after it is asked to quit, then {} s after "
      "SIGTERM, and is then killed.",
      join(quoted, " | "), grace_seconds(), seconds_text(corvath::QUIT_GRACE),
      seconds_text(corvath::TERMINATE_GRACE));
}

std::string cancel_summary() {
  // The time given is the sum of both grace periods, as a worker that ignores the request to quit
  // uses them up one after the other.
  return fmt::format(
      R"(Stops a running task, in up to {} s, and gives true. A task runs once its worker has )"
      R"(started, so a cancel right after its spawn, as on the next line of a batch, may find )"
      R"(nothing and give false. Until a cancelled task's spawn answers, )"
      R"(get_result gives it as "cancelled", duration 0.0; the spawn itself answers as its )"
      R"(worker ended, mostly "failed" as it closed its output, and get_result then gives that.)",
      grace_seconds());
}

/// Which program serves each worker type, and what a task gets when that program is missing.
std::string programs_help(const fs::path& directory) {
  std::string text =
      fmt::format("The programs that serve the worker types, in {}:", directory.native());
  // Goes through the whole table and not just our_types(), so that the types a host must supply
  // are listed and marked.
  for (const corvath::WorkerType& type : corvath::WORKER_TYPES) {
    text += fmt::format("\n  {}: {}{}", type.name, type.program,
                        type.ours ? "" : ", which a host supplies");
  }
  return text +
         "\nA task whose program is missing fails with \"The worker type '<type>' needs the "
         "program\n'<program>', which ...\", naming the directory and the types installed there.";
}

/// One line per action, in the words of the worker's own table.
std::string worker_help(Corvath& corvath, std::string_view worker_type) {
  // Runs a real task and waits for it here, so the list of actions comes from the worker program
  // itself and cannot drift from it.
  const auto described = run(corvath.spawn(
      {.worker_type = std::string(worker_type), .command = {{"action", "describe"}}}));
  // A worker that cannot describe itself costs its own entry alone: its error, or "no answer",
  // takes the place of the actions, and the help goes on to the next type.
  if (described->status != corvath::WorkerStatus::COMPLETED) {
    return fmt::format("\n  {}: {}", worker_type, described->error.value_or("no answer"));
  }
  return fmt::format("\n  {}{}", worker_type, actions_help(described->output, "    "));
}

}  // namespace

Component corvath_calls(const EventSink& /*events*/) {
  Component calls{.name = "corvath",
                  .summary = "Runs file, source-analysis and script tasks in worker processes."};
  // Handing it a directory keeps every run from leaving an empty one of its own behind.
  const Lazy<Corvath> corvath([] { return std::make_unique<Corvath>(fs::temp_directory_path()); });

  // A failed task still gives a result record, so the failure is read from its status and the
  // record stays available to the caller.
  calls
      .add("spawn", spawn_summary(), {"task"},
           [=](SubprocessTask task) { return corvath->spawn(std::move(task)); })
      .fails_when = task_failed;
  // One failed task makes the whole call fail, though the answer still holds the results of the
  // others. An empty list of results does not fail.
  calls
      .add("spawn_many", "Runs a list of tasks at once.", {"tasks"},
           [=](std::vector<SubprocessTask> tasks) { return corvath->spawn_many(std::move(tasks)); })
      .fails_when = [](const Json& results) { return std::ranges::any_of(results, task_failed); };
  calls.add("get_result", "Gives the stored result of a task.", {"task_id"},
            [=](const std::string& task_id) { return corvath->get_result(task_id); });
  calls.add("list_active",
            "Lists the running workers. A task is listed once its worker has started, so not "
            "always right after its spawn.",
            {}, [=] { return corvath->list_active(); });
  calls.add("list_results", "Lists the stored results, those that ran longest first.", {},
            [=](ResultsShown shown) { return corvath->list_results(shown.limit); });
  calls
      .add("cancel", cancel_summary(), {"task_id"},
           [=](const std::string& task_id) { return corvath->cancel(task_id); })
      .fails_when = is_refusal;
  calls.add("cleanup", "Stops every running worker.", {}, [=] { return corvath->cleanup(); });

  // The same cleanup serves the call above and the end of the program.
  calls.shut_down = corvath.when_made(&Corvath::cleanup);
  calls.hurry = corvath.if_made(&Corvath::hurry);
  // Held as a lambda because building the text uses the Corvath and starts worker processes, which
  // should wait until the help is asked for.
  calls.more_help = [=] {
    std::string text =
        record_help(fmt::format("The fields of a task, as \"task\" or each item of \"tasks\".\n"
                                "A missing field takes the value after its '='.\n{}",
                                OTHER_KEYS_HELP),
                    SubprocessTask::described());
    // The doubled braces belong to the format string and print as single ones around the example.
    text += fmt::format(
        "\n\n"
        R"(The actions of each worker type, for "command": {{"action": NAME, PARAMETER: VALUE, ...}}.)"
        "\nA missing parameter takes the value after its '='.\n{}\n",
        OTHER_KEYS_HELP);
    // The workers are asked one after another, as each run is waited for, so the time this takes
    // grows with the number of types.
    for (const std::string_view worker_type : our_types())
      text += worker_help(*corvath, worker_type);
    text +=
        "\n\nA script of custom that asks to exit, with sys.exit or raise SystemExit, ends there"
        " and is answered: status 0 or none is a success, and any other the failure \"The script"
        " exited with status <status>\", which keeps what the script printed."
        "\n\n" +
        programs_help(corvath->WORKER_SCRIPTS_DIR);
    return text;
  };
  return calls;
}

}  // namespace tavrel::host
