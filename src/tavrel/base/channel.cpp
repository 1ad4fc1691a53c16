#include "tavrel/base/channel.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>

#include "tavrel/base/files.h"

namespace tavrel {
namespace {

std::array<int, 2> claimed_descriptors;

/// Moves `fd` to a new number, and makes the old one a copy of `replacement`.
Descriptor swap_out(int fd, int replacement) {
  Descriptor moved = Descriptor::checked(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1), "dup");
  if (::dup2(replacement, fd) < 0) throw_errno("dup2");
  return moved;
}

}  // namespace

Channel claim_standard_streams() {
  // A standard descriptor that is closed would be handed out again for the next file opened.
  Descriptor nothing = open_file("/dev/null", O_RDONLY);
  while (nothing.get() <= STDERR_FILENO) {
    nothing.release();
    nothing = open_file("/dev/null", O_RDONLY);
  }

  Channel channel{.input = swap_out(STDIN_FILENO, nothing.get()),
                  .output = swap_out(STDOUT_FILENO, STDERR_FILENO)};

  // A script may fork without running another program; that copy must not answer in our place.
  claimed_descriptors = {channel.input.get(), channel.output.get()};
  ::pthread_atfork(nullptr, nullptr, [] {
    for (const int fd : claimed_descriptors) ::dup3(STDIN_FILENO, fd, O_CLOEXEC);
  });
  return channel;
}

}  // namespace tavrel
