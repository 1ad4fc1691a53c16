/// Ends the process groups that this process started when it ends, however it ends.
#pragma once

#include <sys/types.h>

namespace tavrel {

/// Has the process group `group` killed once this process has ended, by an exit, a signal or a
/// kill, and once the group is still there: its leader's orphan signal reaches the leader alone.
///
/// The first call starts a small keeper process, which holds the groups' numbers and notices the
/// end of this one when the socket between them closes; each call is one write to that socket. A
/// group that has emptied is forgotten within a second, before its number can be given to anybody
/// else's. Safe from any thread. A process made by `fork` without `exec` keeps the keeper waiting
/// until it ends too.
void keep_group(pid_t group) noexcept;

}  // namespace tavrel
