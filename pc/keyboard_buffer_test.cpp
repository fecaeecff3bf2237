// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard_buffer.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(KeyboardBufferTest, FirstInFirstOutAndPeekKeeps) {
  KeyboardBuffer keys;
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(keys.peek());
  EXPECT_TRUE(keys.push(0x1E61));  // 'a'
  EXPECT_TRUE(keys.push(0x4800));  // cursor up: extended code
  EXPECT_EQ(keys.peek(), 0x1E61);
  EXPECT_EQ(keys.peek(), 0x1E61);
  EXPECT_EQ(keys.pop(), 0x1E61);
  EXPECT_EQ(keys.pop(), 0x4800);
  EXPECT_FALSE(keys.pop());
}

// Sixteen words hold fifteen keystrokes; the sixteenth is lost.
TEST(KeyboardBufferTest, HoldsFifteenAcrossTheRingEnd) {
  KeyboardBuffer keys;
  for (int i = 0; i < 10; ++i) keys.push(0x0100);
  for (int i = 0; i < 10; ++i) keys.pop();  // the ring now starts mid-way
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.push(std::uint16_t(i + 1))) << i;
  EXPECT_FALSE(keys.push(99));
  EXPECT_EQ(keys.size(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.pop(), i + 1);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace pc
