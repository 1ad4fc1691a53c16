/*
 * Runs small coroutines that write words to a shared trace and checks what cancellation, errors
 * and time-outs let them write, and in which order. The order of the steps is part of each such
 * test: `settle()` brings the coroutines to their waits, and what follows without another
 * `settle()` happens before they can go on. The last tests cover links to a destroyed owner and
 * waits on descriptors.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "tavrel/base/async/lifeline.h"
#include "tavrel/base/async/readiness.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Trace = std::vector<std::string>;

Async<> note(Trace& trace, std::string word) {
  co_await yield_now();
  trace.push_back(std::move(word));
}

// The event and the trace are held by reference and must outlive the coroutine; the word is kept
// in its frame.
Async<> note_after(Event& event, Trace& trace, std::string word) {
  co_await event.wait();
  trace.push_back(std::move(word));
}

// Nothing else can reach the `Wakeup`, so the wait never ends by itself. The guard lives in the
// coroutine's frame and writes its word when that is unwound.
Async<> hang(Trace& trace) {
  const ScopeExit unwound([&] { trace.emplace_back("unwound"); });
  co_await Wakeup().wait();
}

Async<> fail() {
  co_await yield_now();
  throw std::runtime_error("boom");
}

// The first two tasks are waiting when the event is set, while the third was made after
// `settle()`. The end of the block destroys all three before the loop runs again, so the satisfied
// waits must not bring them back.
TEST(Task, ThatIsCancelledNeverResumesEvenIfItsWaitWasSatisfied) {
  Trace trace;
  Event event;
  {
    const Task direct(note_after(event, trace, "direct"));
    const Task nested(with_timeout(when_all(note_after(event, trace, "nested")), 60s));
    settle();
    const Task not_begun(note_after(event, trace, "not begun"));
    event.set();
  }
  settle();
  EXPECT_THAT(trace, IsEmpty());
}

TEST(Task, ErrorsThatNobodyCollectsAreLogged) {
  const LogCapture log;
  TaskGroup group;
  group.start(fail(), "job-1");
  // The join returns normally although the job failed; the error shows up only in the log, under
  // the job's name.
  run(group.join());
  EXPECT_THAT(log.lines(), ElementsAre("error tavrel.tasks: job-1 failed: boom"));
}

// At 29 seconds the call is still pending, and one more second reaches the limit of 30. The trace
// is read after the error has arrived, so the word proves that the body was unwound by then.
TEST(Flow, ATimeOutUnwindsItsBodyBeforeItIsReported) {
  Trace trace;
  ManualClock clock;
  Background call(with_timeout(hang(trace), 30s, clock));
  clock.advance(29s);
  EXPECT_FALSE(call.done());
  clock.advance(1s);
  EXPECT_THROW(call.get(), TimeoutError);
  EXPECT_THAT(trace, ElementsAre("unwound"));
}

TEST(Flow, AnErrorDoesNotWaitForTheTimeOutOrForSiblings) {
  Trace trace;
  EXPECT_EQ(error_from([] { run(with_timeout(fail(), 3600s)); }), "boom");
  // `hang` never ends by itself, so `when_all` can only report the error by cancelling it.
  EXPECT_EQ(error_from([&] { run(when_all(hang(trace), fail())); }), "boom");
  EXPECT_THAT(trace, ElementsAre("unwound"));
}

// An ordinary error becomes a failure record, which is returned as a value. A cancellation passes
// through the guard as `Cancelled`, and the clean-up still runs to its end although `note`
// suspends on the way.
TEST(Flow, TheGuardRecordsErrorsButLetsCancellationThroughToTheCleanUp) {
  const auto as_record = [](Async<> body) -> Async<Json> {
    co_await std::move(body);
    co_return success();
  };
  EXPECT_EQ(run(guarded(as_record(fail()))), failure("boom"));

  Trace trace;
  Background call(finally(guarded(as_record(hang(trace))), note(trace, "cleaned up")));
  settle();
  call.cancel();
  EXPECT_THROW(call.get(), Cancelled);
  EXPECT_THAT(trace, ElementsAre("unwound", "cleaned up"));
}

// The function blocks its thread while `stage` is 1, which cancelling cannot interrupt. It refers
// to a variable on this stack, so the call must not end before the function does.
TEST(Flow, CancellingWorkOnAThreadWaitsForItsEnd) {
  std::atomic<int> stage = 0;
  Background call(in_thread([&] {
    stage = 1;
    stage.wait(1);
  }));
  ASSERT_TRUE(eventually([&] { return stage == 1; }));
  call.cancel();
  settle();
  EXPECT_FALSE(call.done());
  // The new value is stored before the notification, because `wait` looks at the value again when
  // it is woken.
  stage = 2;
  stage.notify_all();
  EXPECT_THROW(call.get(), Cancelled);
}

TEST(Semaphore, ServesInOrderAndLosesNoPlaceToCancellation) {
  Trace trace;
  Semaphore semaphore(1);
  const auto enter = [&](std::string name) -> Async<> {
    // The permit is held until the coroutine ends, so the place passes on only after the word is
    // written.
    const auto permit = co_await semaphore.acquire();
    trace.push_back(std::move(name));
  };
  auto held = run(semaphore.acquire());
  const Task waiting(enter("cancelled while waiting"));
  const Task chosen(enter("cancelled on its turn"));
  const Task first(enter("first"));
  const Task second(enter("second"));
  settle();
  waiting.cancel();
  // Freeing the only place makes it the turn of `chosen`, the first one left in the queue. It is
  // cancelled before it can run, so the place has to go on to `first` and then `second`.
  held.reset();
  chosen.cancel();
  settle();
  EXPECT_THAT(trace, ElementsAre("first", "second"));
}

TEST(Queue, LosesNoItemToACancelledReader) {
  Queue<int> queue;
  Background reader(queue.pop());
  settle();
  // The waiting reader could take the 1, but it is cancelled before it resumes. The 1 must then
  // still come out ahead of the 2.
  queue.push(1);
  queue.push(2);
  reader.cancel();
  EXPECT_THROW(reader.get(), Cancelled);
  EXPECT_EQ(run(queue.pop()), 1);
  EXPECT_EQ(run(queue.pop()), 2);
}

// An owner whose task can outlast it. Members are destroyed in reverse order, so the task is
// cancelled first and the lifeline goes next; the coroutine only unwinds later, when the loop
// runs. It is static and reaches the owner through the link, since `this` would dangle by then.
struct Owner {
  /// Goes on after its wait is cancelled, as a run does that must record its outcome.
  static Async<> outlive(OwnerLink<Owner> owner, Trace& trace) {
    try {
      co_await Wakeup().wait();
    } catch (const Cancelled&) {
      trace.emplace_back(owner ? "owner here" : "owner gone");
    }
    try {
      // Access through a cut link throws `Cancelled`, so the counter of the destroyed owner is not
      // touched.
      ++owner->touches;
    } catch (const Cancelled&) {
      trace.emplace_back("refused");
    }
  }

  int touches = 0;
  Lifeline<Owner> lifeline{*this};
  Task task;
};

TEST(Lifeline, CutsTheLinksOfTasksThatUnwindAfterTheirOwner) {
  Trace trace;
  auto owner = std::make_unique<Owner>();
  const OwnerLink<Owner> link = owner->lifeline.link();
  EXPECT_TRUE(link);
  owner->task = Task(Owner::outlive(link, trace));
  settle();
  owner.reset();
  EXPECT_FALSE(link);
  settle();
  EXPECT_THAT(trace, ElementsAre("owner gone", "refused"));
}

TEST(Readiness, WaitsShareOneDescriptorAndACancelledOneLeavesTheOthersWaiting) {
  const auto open_descriptors = [] {
    // The iterator's own descriptor is counted too, but in both counts, so they can be compared.
    return std::distance(fs::directory_iterator("/proc/self/fd"), {});
  };
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
  const Descriptor reader(ends[0]);
  const Descriptor writer(ends[1]);
  const auto waits_for = [](Async<> wait, Trace& trace, std::string word) -> Async<> {
    co_await std::move(wait);
    trace.push_back(std::move(word));
  };
  run(wait_writable(writer.get()));  // The loop opens what it needs on first use.
  const auto before = open_descriptors();

  Trace trace;
  const Task first(waits_for(wait_readable(reader.get()), trace, "first"));
  const Task cancelled(waits_for(wait_readable(reader.get()), trace, "cancelled"));
  std::vector<Task> crowd;
  // With a descriptor for each wait, these hundred would show in the count below.
  for (int i = 0; i < 100; ++i) crowd.emplace_back(wait_readable(reader.get()));
  const Task writable(waits_for(wait_writable(writer.get()), trace, "writable"));
  settle();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_THAT(trace, ElementsAre("writable"));

  cancelled.cancel();
  settle();
  // The byte is never read, so the pipe stays readable and one write serves all the waits that are
  // left.
  ASSERT_EQ(::write(writer.get(), "x", 1), 1);
  EXPECT_TRUE(eventually([&] { return trace.size() == 2; }));
  EXPECT_THAT(trace, ElementsAre("writable", "first"));
  EXPECT_TRUE(eventually([&] { return std::ranges::all_of(crowd, &Task::done); }));
  run(wait_readable(reader.get()));  // Still ready, and watched again.
  replace_file("plain", "");
  run(wait_readable(open_file("plain", O_RDONLY).get()));  // Always ready.
}

}  // namespace
}  // namespace tavrel::test
