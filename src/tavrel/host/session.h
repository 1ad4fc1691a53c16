/// One run of the `tavrel` program: it makes calls, prints their outcomes, and cleans up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/descriptor.h"
#include "tavrel/host/calls.h"

namespace tavrel::host {

enum class ExitStatus : int { OK = 0, FAILED = 1, USAGE = 2 };

class Ending;

class Session {
 public:
  /// Results and events go to `output`.
  explicit Session(Descriptor output);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] const std::vector<Component>& components() const { return _components; }

  /// These throw `ValueError` for a name that the table lacks.
  [[nodiscard]] const Component& component(std::string_view name) const;
  [[nodiscard]] const Operation& operation(std::string_view call) const;

  /// Makes one call and prints its result indented. Wrong usage is thrown: before anything runs
  /// when the arguments show it, and after the clean-up when the call finds it, as the `TypeError`
  /// of a value of the wrong kind.
  int call_once(std::string_view call, Json arguments);

  /// Answers each line of `input` with one line, after repeating it if `echo` is set. A line with
  /// an `id` is answered, with that id first, when its call ends, and meanwhile the next lines
  /// are read; a line without one is answered before the next is read. At the end of the input,
  /// whatever it is, every call already read runs to its end and is answered, and then the work
  /// that the calls started ends too: a chat message's reply, a sub-agent, a job being fired. The
  /// exit status says whether that work succeeded as well.
  int batch(Descriptor input, bool echo);

  /// Writes `text` and a line feed to the output. When that fails, the reader has gone: the
  /// calls in flight are cancelled and the exit status says that something failed.
  void print(const std::string& text);

  /// The signal that ended the last call or batch, which the program is to end by; or 0.
  [[nodiscard]] int ended_by() const { return _ended_by; }

 private:
  Async<> _call_once(const Operation& operation, Async<Json> call);
  Async<> _batch(Descriptor input, bool echo);
  Async<Json> _answer(std::string_view line);
  /// Lets the work that the calls started end, in every component at once.
  Async<> _settle();
  Async<> _settle(const Component& owner);
  Async<> _answer_with_id(std::string line, Json id);
  Async<> _shut_down();
  /// Has the components stop at once what they stop, with no grace.
  void _hurry();

  /// Runs `work` until it ends, a signal comes or the output's reader goes, then cleans up. Gives
  /// the exit status.
  int _run(Async<> work);

  Descriptor _output;
  std::vector<Component> _components;
  bool _failed = false;
  int _calls_in_flight = 0;
  bool _output_lost = false;
  int _ended_by = 0;
  Ending* _ending = nullptr;  ///< While `_run` runs.
};

}  // namespace tavrel::host
