/// Runs each test in a scratch home, and fails one that leaves a task running.

#include <gmock/gmock.h>

#include <optional>

#include "support/scratch.h"
#include "tavrel/base/async/task.h"

namespace tavrel::test {
namespace {

class Isolation : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override { _home.emplace(); }

  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    EXPECT_TRUE(drain_tasks(20s)) << "a task outlived the test";
    _home.reset();
  }

  std::optional<ScratchHome> _home;
};

}  // namespace
}  // namespace tavrel::test

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new tavrel::test::Isolation);
  return RUN_ALL_TESTS();
}
