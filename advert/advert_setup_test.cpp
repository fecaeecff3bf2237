// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "advert.h"
#include "headless_host.h"
#include "machine.h"
#include "runtime.h"
#include "video_bios.h"

namespace advert {
namespace {

using Color = pc::VgaDac::Color;

class SetUpTest : public ::testing::Test {
 protected:
  void SetUp() override { advert::SetUp(); }

  pc::HeadlessHost host;
  pc::Machine machine{host};
  pc::Runtime runtime{machine};
};

TEST_F(SetUpTest, ScreenHoldsTheRowRampAndLooksBlack) {
  EXPECT_EQ(machine.video_mode(), 0x13);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int expected = y < 180 ? y + 1 : 0;
      ASSERT_EQ(machine.frame_buffer().pixel(x, y), expected) << x << "," << y;
      ASSERT_EQ(machine.dac().entry(expected), (Color{0, 0, 0}));
    }
}

TEST_F(SetUpTest, PaletteAfterSetUp) {
  for (int i = 0; i <= 180; ++i) EXPECT_EQ(machine.dac().entry(i), (Color{0, 0, 0})) << i;
  EXPECT_EQ(machine.dac().entry(181), (Color{63, 63, 0}));  // yellow: blue is the 4th argument
  auto defaults = pc::default_vga_palette();
  for (int i = 182; i < 256; ++i) EXPECT_EQ(machine.dac().entry(i), defaults[i]) << i;
  EXPECT_EQ(machine.port_writes(), 181 * 4);  // SetColor: index and three bytes
}

TEST_F(SetUpTest, SetColorWritesIndexThenRedGreenBlue) {
  SetColor(200, 1, 2, 3);
  EXPECT_EQ(machine.dac().entry(200), (Color{1, 2, 3}));
  EXPECT_EQ(machine.dac().write_index(), 201);
}

TEST_F(SetUpTest, WaveTable) {
  // The telling entries: a full sine period, 81 + round(80 sin(i pi/100)).
  struct Case {
    int i, position;
  } cases[] = {
      {1, 84},   {2, 86},   {3, 89},    {10, 106},  {20, 128}, {30, 146}, {40, 157},
      {50, 161}, {100, 81}, {101, 78},  {150, 1},   {199, 78}, {200, 81},
  };
  for (const Case& c : cases) EXPECT_EQ(WaveTable[c.i], c.position) << "entry " << c.i;
  for (int i = 1; i <= 200; ++i) {
    EXPECT_GE(WaveTable[i], 1) << i;
    EXPECT_LE(WaveTable[i], 161) << i;
    int next = i == 200 ? WaveTable[1] : WaveTable[i + 1];
    EXPECT_LE(std::abs(next - WaveTable[i]), 3) << i;
  }
}

// The set-up sets every table and counter it starts from, whatever an
// earlier run left: after frames that moved the bars, scrolled the text and
// lit palette entries, a second set-up gives the first one's state again.
TEST_F(SetUpTest, SetUpAgainStartsOver) {
  const auto wave = WaveTable;
  const auto font = FontTable;
  for (int i = 0; i < 250; ++i) Frame();
  ASSERT_NE(ScrollColumn, 1);
  advert::SetUp();
  EXPECT_EQ(std::memcmp(&WaveTable, &wave, sizeof wave), 0) << "the wave table differs";
  EXPECT_EQ(std::memcmp(&FontTable, &font, sizeof font), 0) << "the font table differs";
  for (int b = 1; b <= Bars; ++b) EXPECT_EQ(BarPhase[b], 10 * b) << "bar " << b;
  EXPECT_EQ(ScrollColumn, 1);
  for (int i = 1; i <= 180; ++i) EXPECT_EQ(machine.dac().entry(i), (Color{0, 0, 0})) << i;
  for (int y = 180; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(machine.frame_buffer().pixel(x, y), 0) << x << "," << y;
}

TEST_F(SetUpTest, FontTableIsTheRomFont) {
  for (int c = 0; c < 128; ++c)
    for (int r = 1; r <= 8; ++r)
      ASSERT_EQ(FontTable[c + 1][r], pc::RomFont8x8[c * 8 + r - 1]) << "code " << c;
  if (std::string(QUORVANE_ROM_FONT).find("cp850-8x8") != std::string::npos) {
    const std::uint8_t a[8] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(FontTable[66][r], a[r - 1]) << r;
  }
}

// Past offset FFFFh the copy goes on at F000:0000: glyph 178 starts at
// FFF6h in the BIOS date, glyph 179 at FFFEh with the model byte, and
// glyph 180 at 0006h.
TEST_F(SetUpTest, FontCopyWrapsInTheRomSegment) {
  EXPECT_EQ(FontTable[178][1], '1');
  EXPECT_EQ(FontTable[178][7], '4');
  EXPECT_EQ(FontTable[179][1], 0xFC);
  EXPECT_EQ(FontTable[179][2], machine.rom().read(0xFFFF));
  EXPECT_EQ(FontTable[179][3], machine.rom().read(0x0000));
  EXPECT_EQ(FontTable[180][1], machine.rom().read(0x0006));
  EXPECT_EQ(FontTable[129][1], machine.rom().read(0xFE6E));  // just past the font
}

TEST(ScrollTextTest, TheMessage) {
  const std::string message =
      "........ Kestrum BBS - 555-010-0142 - Sys: Grimwalder  Remotes:  The Vankelbur, "
      "Copper Beetle - ZYB Distro, Murkwel, KVQ - Warez, Virii, etc. 28.8k";
  ASSERT_EQ(message.size(), 147u);
  EXPECT_EQ(ScrollText[0], 147);
  EXPECT_EQ(std::string(ScrollText.begin() + 1, ScrollText.begin() + 148), message);
  for (int k : {9, 54, 55, 64, 65}) EXPECT_EQ(ScrollText[k], ' ') << k;
  for (int k = 1; k <= 147; ++k) {
    EXPECT_GE(ScrollText[k], 32);
    EXPECT_LE(ScrollText[k], 122);
  }
  for (int k = 148; k <= 255; ++k) EXPECT_EQ(ScrollText[k], 0) << k;
}

TEST(BarColorsTest, BlueWhiteBlueGradient) {
  for (int colour = 1; colour <= 15; ++colour) {
    int level = 8 * (colour <= 8 ? colour : 16 - colour) - 1;
    EXPECT_EQ(BarColors[3 * colour - 2], level) << colour;
    EXPECT_EQ(BarColors[3 * colour - 1], level) << colour;
    EXPECT_EQ(BarColors[3 * colour], 63) << colour;
  }
}

}  // namespace
}  // namespace advert
