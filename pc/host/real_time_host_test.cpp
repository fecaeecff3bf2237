// SPDX-License-Identifier: GPL-2.0-or-later
#include "real_time_host.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace pc {
namespace {

struct ClockOnly : RealTimeHost {
  void present(const ScreenView&) override {}
  void poll_keys(KeyboardBuffer& keys, KeyPoll) override { take_break(keys); }
};

TEST(RealTimeHostTest, TheClockStartsAtTheHostAndASleepLastsUntilItsTime) {
  ClockOnly host;
  std::int64_t start = host.now_ns();
  EXPECT_GE(start, 0);
  EXPECT_LT(start, 1'000'000'000) << "counted from the host's start";
  for (std::int64_t step_ns : {0, 1'000'000, 20'000'000}) {
    std::int64_t due = host.now_ns() + step_ns;
    host.sleep_until_ns(due);
    EXPECT_GE(host.now_ns(), due) << step_ns;
  }
  host.sleep_until_ns(0);  // a time gone by: no sleep at all
}

// SIGINT (Ctrl+C in the terminal) cuts a sleep short and leaves one
// Ctrl+Break keystroke at the next poll.
TEST(RealTimeHostTest, SigintEndsASleepAndLeavesOneCtrlBreak) {
  ClockOnly host;
  pthread_t sleeper = pthread_self();
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(sleeper, SIGINT);
  });
  std::int64_t before = host.now_ns();
  host.sleep_until_ns(before + 60'000'000'000);  // a minute
  interrupter.join();
  EXPECT_LT(host.now_ns() - before, 30'000'000'000) << "the sleep ended with the signal";

  KeyboardBuffer keys;
  host.poll_keys(keys, KeyPoll::Retrace);
  ASSERT_EQ(keys.size(), 1);
  EXPECT_EQ(*keys.pop(), KeyboardBuffer::BreakKeystroke);
  host.poll_keys(keys, KeyPoll::Retrace);
  EXPECT_TRUE(keys.empty()) << "one signal, one keystroke";
}

}  // namespace
}  // namespace pc
