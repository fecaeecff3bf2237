// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen_colors.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame_buffer.h"
#include "video_bios.h"

namespace pc {
namespace {

// Each entry's 6-bit DAC values widened as the DAC spans them (63 is 255),
// packed 0xRRGGBB; outside mode 13h every entry is black.
TEST(ScreenRgbTest, EntriesInEightBitsAndBlackOutsideTheGraphicsMode) {
  std::vector<VgaDac::Color> palette(VgaDac::Entries, VgaDac::Color{0, 0, 0});
  struct Case {
    int entry;
    VgaDac::Color six;
    std::uint32_t want;
  } cases[] = {
      {0, {0, 0, 0}, 0x000000},    {1, {63, 0, 0}, 0xFF0000},   {2, {0, 63, 0}, 0x00FF00},
      {3, {0, 0, 63}, 0x0000FF},   {181, {63, 63, 0}, 0xFFFF00},  // advert's text colour
      {106, {7, 7, 63}, 0x1C1CFF},  // a bar's first colour
      {255, {32, 1, 62}, 0x8204FB},
  };
  for (const Case& c : cases) palette[std::size_t(c.entry)] = c.six;
  std::vector<std::uint8_t> pixels(FrameBuffer::ScreenBytes);
  RgbTable graphics = screen_rgb({Mode320x200x256, pixels.data(), palette.data()});
  RgbTable text = screen_rgb({ModeText80x25, pixels.data(), palette.data()});
  for (const Case& c : cases) {
    EXPECT_EQ(graphics[std::size_t(c.entry)], c.want) << c.entry;
    EXPECT_EQ(text[std::size_t(c.entry)], 0u) << c.entry;
    EXPECT_EQ(red_of(c.want) << 16 | green_of(c.want) << 8 | blue_of(c.want), int(c.want));
  }
}

}  // namespace
}  // namespace pc
