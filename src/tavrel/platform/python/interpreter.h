/// The embedded CPython: one interpreter for the whole process, started on first use.
#pragma once

#include <cstdint>

namespace tavrel::python {

enum class Startup : std::uint8_t {
  FULL,  ///< As `python3` starts: installed packages and `PYTHONPATH` are importable.
  BARE   ///< As `python3 -I -S` starts: the standard library alone, and a little sooner.
};

/// Starts the interpreter unless it runs already. The calling thread becomes its main thread.
///
/// The locale and the handling of SIGINT stay as they are; SIGPIPE is ignored from then on, as
/// Python code expects. Throws `std::runtime_error` when the interpreter cannot start.
void start(Startup startup = Startup::FULL);

bool is_started();

/// Ends the interpreter, if it was started, as `python3` ends: waits for the threads that scripts
/// started, runs their exit functions and flushes their files. Call it on the main thread, with no
/// `Gil` alive. Python cannot be used afterwards.
void finish();

/// Like `finish`, for a program whose own functions scripts may call. Python ends a daemon thread
/// wherever it stands, which C++ does not survive; so if one is left, it is halted instead, open
/// files are flushed, and no object is destroyed.
void finish_with_bindings();

/// Holds the interpreter's lock, starting the interpreter if need be. May be nested.
///
/// Python objects may be made, used and destroyed only under it. While nobody holds it, the threads
/// of scripts run; so never keep one across a `co_await`.
class Gil {
 public:
  Gil();
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;
  ~Gil();

 private:
  int _state_before;
};

}  // namespace tavrel::python
