/// Talks to the built file worker. Commands are written as JSON text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/expect.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/process/command.h"

namespace tavrel::test {

/// Starts the worker so that file permissions bind it even when the tests run as root.
Command worker_command();

/// The worker, which writes its peak of memory to the file `peak` of the working directory when
/// it ends, for `peak_megabytes`.
Command measured_worker();
std::size_t peak_megabytes();

/// The output of a worker that gets `input`, says nothing on standard error and ends with status 0.
std::string serve(std::string input, Command command = worker_command());

/// The `result` of a command that must succeed.
Json result_of(std::string_view command);

/// The `error` of a command that must fail.
std::string error_of(std::string_view command, Command worker = worker_command());

/// The absolute form of a path in the working directory.
std::string here(std::string_view relative);

/// The member `key` of each of `records`, as text.
std::vector<std::string> column(const Json& records, std::string_view key);

/// Gives a file or directory other permissions while it lives.
class Restricted {
 public:
  Restricted(fs::path path, fs::perms permissions) : _path(std::move(path)) {
    fs::permissions(_path, permissions);
  }
  Restricted(const Restricted&) = delete;
  Restricted& operator=(const Restricted&) = delete;
  ~Restricted() {
    std::error_code gone;
    fs::permissions(_path, fs::perms::owner_all, gone);
  }

 private:
  fs::path _path;
};

}  // namespace tavrel::test
