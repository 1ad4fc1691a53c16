/// A disk that is full, as far as the files of this process go.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace tavrel::test {

/// While it lives, no file that this process writes can grow past `bytes`: a write beyond fails
/// with "File too large", as one on a full disk fails, and raises no signal.
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 64) : _signal_before(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &_limit_before);
    const rlimit full{.rlim_cur = bytes, .rlim_max = _limit_before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &_limit_before);
    std::signal(SIGXFSZ, _signal_before);
  }

 private:
  void (*_signal_before)(int);
  rlimit _limit_before{};
};

}  // namespace tavrel::test
