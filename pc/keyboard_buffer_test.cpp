// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard_buffer.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(KeyboardBufferTest, FirstInFirstOutAndPeekKeeps) {
  KeyboardBuffer keys;
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(keys.Peek());
  EXPECT_TRUE(keys.Push(0x1E61));  // 'a'
  EXPECT_TRUE(keys.Push(0x4800));  // cursor up: extended code
  EXPECT_EQ(keys.Peek(), 0x1E61);
  EXPECT_EQ(keys.Peek(), 0x1E61);
  EXPECT_EQ(keys.Pop(), 0x1E61);
  EXPECT_EQ(keys.Pop(), 0x4800);
  EXPECT_FALSE(keys.Pop());
}

// Sixteen words hold fifteen keystrokes; the sixteenth is lost.
TEST(KeyboardBufferTest, HoldsFifteenAcrossTheRingEnd) {
  KeyboardBuffer keys;
  for (int i = 0; i < 10; ++i) keys.Push(0x0100);
  for (int i = 0; i < 10; ++i) keys.Pop();  // the ring now starts mid-way
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(std::uint16_t(i + 1))) << i;
  EXPECT_FALSE(keys.Push(99));
  EXPECT_EQ(keys.size(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.Pop(), i + 1);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace pc
