/// Ends the process groups that this process started when it ends, however it ends.
#pragma once

#include <sys/types.h>

#include <mutex>

namespace tavrel {

/// The keeper is a small process that holds the process groups that this process started, and
/// kills what is left of them once this process has ended, by an exit, a signal or a kill. It
/// notices that end when its socket closes; so a process made by `fork` without `exec` keeps it
/// waiting until that process ends too. Should the keeper itself end, a thread of this process
/// notices, starts another one at once and gives it the groups that are still alive.
///
/// A group's leader's orphan signal reaches the leader alone, hence the keeper. It holds each
/// group by its leader's process descriptor, not by its number, so it never signals a group that
/// a later process started under the same number, however soon the number comes back; what
/// stays in a group after its leader has ended and been reaped is still killed. (Before Linux 6.9,
/// which cannot signal a group so, a group is kept only as long as its leader is unreaped.)
///
/// A running keeper, held from before a child is started until its group has been handed over:
/// meanwhile no other keeper takes this one's place. Safe from any thread; hold one at a time.
class KeeperLease {
 public:
  /// Starts the keeper, or waits for the one that replaces a keeper that ended. Throws
  /// `std::system_error` "the keeper of process groups could not be started" when it cannot be:
  /// then no child may be started, since nothing would end its group.
  KeeperLease();

  /// The keeper's socket, on which a child may hand its group over with `keep_group`.
  [[nodiscard]] int socket() const noexcept;

  /// Notes the group `group`, which its child has handed over, for a keeper that takes this one's
  /// place. Call it while the group's leader, whose number `group` is, has not been reaped.
  void note(pid_t group) noexcept;

 private:
  std::unique_lock<std::mutex> _held;
};

/// Hands the process group `group` over to the keeper at `keeper`, for a child, before it runs
/// anything: one message on the socket, and no allocation. Call it while the group's leader, whose
/// number `group` is, has not been reaped. False, with `errno` set, when the group could not be
/// handed over, for want of a descriptor or of the keeper: then nothing would end it, and the child
/// must not run.
[[nodiscard]] bool keep_group(pid_t group, int keeper) noexcept;

/// Has the process group `group` killed once this process has ended, and notes it as `note` does.
/// Gives 0, or the error number when it could not be handed over.
[[nodiscard]] int keep_group(pid_t group) noexcept;

}  // namespace tavrel
