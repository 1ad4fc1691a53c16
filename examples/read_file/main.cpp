/// Prints a file, which a worker process reads.

#include <iostream>

#include "tavrel/base/async/task.h"
#include "tavrel/core/corvath/corvath.h"

int main(int argc, char** argv) {
  tavrel::corvath::Corvath corvath;
  // Must be set before `spawn` is called.
  corvath.WORKER_SCRIPTS_DIR = WORKERS;

  const auto result = tavrel::run(corvath.spawn({
      .worker_type = "file_edit",
      .command = {{"action", "read"}, {"path", argc > 1 ? argv[1] : "README.md"}},
  }));
  // The error goes to the error stream with status 1, so standard output carries nothing but the
  // file's content.
  if (result->error) {
    std::cerr << *result->error << '\n';
    return 1;
  }
  std::cout << result->output["content"].get<std::string>();
}
