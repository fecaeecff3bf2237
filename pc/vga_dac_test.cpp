// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga_dac.h"

#include <gtest/gtest.h>

#include "headless_host.h"
#include "machine.h"

namespace pc {
namespace {

using Color = VgaDac::Color;

// Through the machine's ports: 3C8h takes the write index (and reads it
// back), 3C9h the red, green and blue of the entry; 3C7h sets the index that
// reads of 3C9h start at.
TEST(VgaDacTest, ThroughItsPorts) {
  HeadlessHost host;
  Machine machine{host};
  machine.out(0x3C8, 200);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) machine.out(0x3C9, v);
  EXPECT_EQ(machine.dac().entry(200), (Color{1, 2, 3}));
  EXPECT_EQ(machine.dac().entry(201), (Color{4, 5, 6}));
  EXPECT_EQ(machine.in(0x3C8), 202);
  machine.out(0x3C7, 201);
  for (int expected : {4, 5, 6}) EXPECT_EQ(machine.in(0x3C9), expected);
  // Writing the read index leaves the write index where it was.
  EXPECT_EQ(machine.in(0x3C8), 202);
}

// A 45-byte run after one index write fills 15 entries, red, green, blue
// each, the index advancing after every third byte.
TEST(VgaDacTest, FortyFiveByteRunCoversFifteenEntries) {
  VgaDac dac;
  dac.set_entry(102, {1, 2, 3});
  dac.set_entry(118, {4, 5, 6});
  dac.set_write_index(103);
  for (int i = 0; i < 45; ++i) dac.write_data(std::uint8_t(i));
  for (int e = 0; e < 15; ++e) {
    EXPECT_EQ(dac.entry(103 + e),
              (Color{std::uint8_t(3 * e), std::uint8_t(3 * e + 1), std::uint8_t(3 * e + 2)}))
        << "entry " << 103 + e;
  }
  EXPECT_EQ(dac.entry(102), (Color{1, 2, 3}));
  EXPECT_EQ(dac.entry(118), (Color{4, 5, 6}));
  EXPECT_EQ(dac.write_index(), 118);
}

TEST(VgaDacTest, IndexWrapsPast255) {
  VgaDac dac;
  dac.set_write_index(255);
  for (int i = 0; i < 6; ++i) dac.write_data(std::uint8_t(10 + i));
  EXPECT_EQ(dac.entry(255), (Color{10, 11, 12}));
  EXPECT_EQ(dac.entry(0), (Color{13, 14, 15}));
  EXPECT_EQ(dac.write_index(), 1);
}

TEST(VgaDacTest, KeepsSixBitsAndRestartsTripletOnIndexWrite) {
  VgaDac dac;
  dac.set_write_index(7);
  dac.write_data(0xFF);  // red of 7, high bits dropped
  dac.write_data(0x40);  // green of 7
  dac.set_write_index(9);  // a new index starts a new triplet at red
  dac.write_data(21);
  dac.write_data(22);
  dac.write_data(23);
  EXPECT_EQ(dac.entry(7), (Color{63, 0, 0}));
  EXPECT_EQ(dac.entry(9), (Color{21, 22, 23}));
  EXPECT_EQ(dac.write_index(), 10);
}

TEST(VgaDacTest, ReadsBackInTheSameOrder) {
  VgaDac dac;
  dac.set_entry(255, {1, 2, 3});
  dac.set_entry(0, {4, 5, 6});
  dac.set_read_index(255);
  for (int expected = 1; expected <= 6; ++expected) EXPECT_EQ(dac.read_data(), expected);
}

TEST(VgaDacTest, WidensSixBitsToEight) {
  struct Case {
    std::uint8_t six, eight;
  } cases[] = {{0, 0}, {1, 4}, {16, 65}, {31, 125}, {32, 130}, {42, 170}, {63, 255}};
  for (const Case& c : cases) EXPECT_EQ(VgaDac::to_8_bits(c.six), c.eight) << int(c.six);
}

}  // namespace
}  // namespace pc
