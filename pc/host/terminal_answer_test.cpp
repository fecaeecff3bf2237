// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

// Drives one TerminalAnswer on a made-up clock, each Take() being one read that returns the keys
// let through. The steps share that object's state, so their order matters.
std::string Take(TerminalAnswer& a, const std::string& in, std::int64_t now) {
  std::string keys;
  a.take(reinterpret_cast<const unsigned char*>(in.data()), in.size(), now, keys);
  return keys;
}

TEST(TerminalAnswerTest, TheAnswerIsNoKeyAndOtherBytesAre) {
  TerminalAnswer a;
  int h = 0, w = 0;
  EXPECT_EQ(Take(a, "\x1b[4;400;720t", 0), "\x1b[4;400;720t") << "no question out: keys";
  EXPECT_FALSE(a.answer(h, w));

  a.asked(0);
  EXPECT_EQ(Take(a, "\x1b[4;40", 1000), "");
  EXPECT_EQ(Take(a, "0;720tq", 2000), "q") << "split across reads, a key after it";
  ASSERT_TRUE(a.answer(h, w));
  EXPECT_EQ(h, 400);
  EXPECT_EQ(w, 720);
  EXPECT_FALSE(a.answer(h, w)) << "once";

  a.asked(0);
  EXPECT_EQ(Take(a, "\x1b[A", 1000), "\x1b[A") << "a cursor key while waiting";
  EXPECT_EQ(Take(a, "\x1b", 2000), "");
  // An empty read is enough to release the ESC held since 2000.
  EXPECT_EQ(Take(a, "", 2000 + TerminalAnswer::HoldNs), "\x1b") << "Esc held a moment, then a key";
  // The third semicolon is the mismatch; 3t then passes straight through.
  EXPECT_EQ(Take(a, "\x1b[4;1;2;3t", 3000), "\x1b[4;1;2;3t") << "not the answer's form";
  // Exactly WaitNs after asked(0) the wait is already over.
  EXPECT_EQ(Take(a, "\x1b[4;", TerminalAnswer::WaitNs), "\x1b[4;") << "no longer waiting";
}

}  // namespace
}  // namespace pc
