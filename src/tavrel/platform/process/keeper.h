/// Ends the process groups that this process started when it ends, however it ends.
#pragma once

#include <sys/types.h>

namespace tavrel {

/// The socket to the keeper: a small process that holds process groups and kills what is left of
/// them once this process has ended, by an exit, a signal or a kill. It notices that end when the
/// socket closes; so a process made by `fork` without `exec` keeps it waiting until that process
/// ends too. The first call starts the keeper; -1 if it could not be started.
///
/// A group's leader's orphan signal reaches the leader alone, hence the keeper. It holds each
/// group by its leader's process descriptor, not by its number, so it never signals a group that
/// a later process started under the same number, however soon the number comes back; what
/// stays in a group after its leader has ended and been reaped is still killed. (Before Linux 6.9,
/// which cannot signal a group so, a group is kept only as long as its leader is unreaped.)
/// Safe from any thread.
int keeper_socket() noexcept;

/// Has the process group `group` killed once this process has ended. Call it while the group's
/// leader, whose number `group` is, has not been reaped: a child may call it itself, before it
/// runs anything, with `keeper_socket()`'s number. One message on the socket, and no allocation.
/// False, with `errno` set, when the group could not be handed over, for want of a descriptor or
/// of the keeper: then nothing would end it, and the caller must not let it run. True when there is
/// no keeper at all (`keeper` is -1).
[[nodiscard]] bool keep_group(pid_t group, int keeper = keeper_socket()) noexcept;

}  // namespace tavrel
