/// Runs the built `tavrel` program as a user would. The loop turns meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/platform/process/child_process.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {

/// The built `tavrel` program.
std::string tavrel_program();

ProcessResult run_tavrel(std::vector<std::string> arguments, std::string input = {});

/// Like `run_tavrel`, as if the disk were full: no file that the program writes can grow past 512
/// bytes.
ProcessResult run_tavrel_on_full_disk(std::vector<std::string> arguments, std::string input = {});

/// A running `tavrel batch`.
class Batch {
 public:
  /// `shell_first` runs in the shell that then becomes the program, such as `trap '' HUP`, and
  /// `options`, such as `--log-level info`, come before the word `batch`.
  explicit Batch(std::string_view shell_first = {}, const std::vector<std::string>& options = {});
  ~Batch();

  void send(const std::string& call, const Json& args = Json::object());
  /// Sends a call with an `id`, which the program answers when the call ends.
  void send_with_id(const Json& id, const std::string& call, const Json& args = Json::object());

  /// The next line of any kind; null at the end of the output.
  Json next_line();

  /// Sends a call and gives its answer, `{"result": ...}` or `{"error": ...}`.
  Json call(const std::string& call, const Json& args = Json::object());

  /// The `data` of the first event line that has the member `key`, read already or still to come.
  /// Throws when the output ends without one.
  Json await_event(const std::string& key);

  /// Says that no more calls are coming.
  void end_input();

  /// Ends the input, or else sends `signal`; reads the remaining lines and gives the exit status.
  int finish(int signal = 0);

  /// Goes away as a caller would, closing the input and the output without reading what is
  /// left; gives the exit status.
  int hang_up();

  /// The event lines read so far.
  [[nodiscard]] const std::vector<Json>& events() const { return _events; }
  [[nodiscard]] pid_t pid() const { return _child.pid(); }

 private:
  ChildProcess _child;
  std::vector<Json> _events;
};

}  // namespace tavrel::test
