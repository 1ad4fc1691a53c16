/// Ends the process groups that this process started when it ends, however it ends.
#pragma once

#include <sys/types.h>

namespace tavrel {

/// The socket to the keeper: a small process that holds the numbers of process groups and kills
/// those that still exist once this process has ended, by an exit, a signal or a kill. It notices
/// that end when the socket closes; so a process made by `fork` without `exec` keeps it waiting
/// until that process ends too. The first call starts the keeper; -1 if it could not be started.
///
/// A group's leader's orphan signal reaches the leader alone, hence the keeper. A group that has
/// emptied is forgotten within a second, long before the system is likely to give its number to
/// another. Safe from any thread.
int keeper_socket() noexcept;

/// Has the process group `group` killed once this process has ended. One write to the socket,
/// which a child may also make itself, before it runs anything, with `keeper_socket()`'s number.
void keep_group(pid_t group, int keeper = keeper_socket()) noexcept;

}  // namespace tavrel
