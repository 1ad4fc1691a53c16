/*
 * Times a worker's read of a small file against starting and reaping `/usr/bin/true`. Both
 * callbacks wait for their work to finish, so each time covers a whole cycle. Either one throws on
 * failure, which keeps a failed start from counting as a fast one.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "tavrel/base/async/task.h"
#include "tavrel/core/corvath/corvath.h"

using namespace tavrel;

int main() {
  const test::ScratchHome home;
  test::put_file("note.txt", "A small file.\n");
  corvath::Corvath supervisor;

  const auto read_in_a_worker = [&] {
    const auto result = run(supervisor.spawn(
        {.worker_type = "file_edit", .command = {{"action", "read"}, {"path", "note.txt"}}}));
    if (result->error) throw std::runtime_error(*result->error);
  };
  const auto start_and_reap_true = [] {
    std::string program = "/usr/bin/true";
    // `posix_spawn` takes pointers to mutable characters and finds the end of the list by its
    // null.
    const std::array<char*, 2> argv = {program.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("could not start " + program);
    }
    ::waitpid(pid, nullptr, 0);
  };
  bench::compare({.what = "spawn of a small read", .peer = "true", .at_most = 1.5, .rounds = 500},
                 read_in_a_worker, start_and_reap_true);
}
