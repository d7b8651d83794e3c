#include "platform/threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::io_task_t;
using platform::io_thread_t;

// Notes its number in a log the test reads only after waiting: the thread's order shows.
struct noting_t : io_task_t {
  std::vector<int>* log = nullptr;
  int number = 0;
  static void note(io_task_t& t) {
    auto& n = static_cast<noting_t&>(t);
    n.log->push_back(n.number);
  }
};

class IoThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    io = platform::new_io_thread();
    ASSERT_NE(io, nullptr);
    for (int i = 0; i < count; ++i) {
      tasks[i].run = noting_t::note;
      tasks[i].log = &log;
      tasks[i].number = i;
    }
  }
  void TearDown() override { platform::delete_io_thread(io); }

  static constexpr int count = 40;  // more than the thread queues at once
  io_thread_t* io = nullptr;
  noting_t tasks[count];
  std::vector<int> log;
};

// Started at once or to wait for a wake, every task runs, in the order of starting, and a wait
// returns only once its task has run: a waiting start_later task is not left asleep.
TEST_F(IoThreadTest, RunsEveryTaskInTheOrderStarted) {
  for (int round = 0; round < 3; ++round) {
    log.clear();
    for (int i = 0; i < count; ++i) {
      if ((i + round) % 3 == 0) {
        io->start(tasks[i]);
      } else {
        io->start_later(tasks[i]);
      }
    }
    io->wait(tasks[count - 1]);
    ASSERT_EQ(log.size(), std::size_t{count});
    for (int i = 0; i < count; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)], i);
    for (auto& t : tasks) io->wait(t);
  }
  // Only later tasks, and a wait for the first of them.
  log.clear();
  for (int i = 0; i < 5; ++i) io->start_later(tasks[i]);
  io->wait(tasks[0]);
  for (int i = 0; i < 5; ++i) io->wait(tasks[i]);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(IoThreadTest, AWaitForATaskNeverStartedReturnsAtOnce) {
  io->wait(tasks[0]);
  io->start(tasks[1]);
  io->wait(tasks[1]);
  io->wait(tasks[1]);  // waited already
  EXPECT_EQ(log, std::vector<int>{1});
}

TEST_F(IoThreadTest, EndingTheThreadRunsWhatIsQueued) {
  for (int i = 0; i < 10; ++i) io->start_later(tasks[i]);
  platform::delete_io_thread(io);
  io = nullptr;
  EXPECT_EQ(log.size(), 10U);
}

}  // namespace
