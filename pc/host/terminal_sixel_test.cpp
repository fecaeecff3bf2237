// SPDX-License-Identifier: GPL-2.0-or-later
// The sixel drawing, made as advert-term makes it: from the table of
// drawings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame_buffer.h"
#include "terminal_drawing.h"
#include "video_bios.h"

namespace pc {
namespace {

struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(FrameBuffer::ScreenBytes);
  std::vector<VgaDac::Color> palette = std::vector<VgaDac::Color>(VgaDac::Entries);
  ScreenView view() const { return {Mode320x200x256, pixels.data(), palette.data()}; }
};

// A VT340's colour registers.
constexpr int Registers = 16;

std::unique_ptr<TerminalDrawing> make_sixel(bool door = false) {
  const TerminalDrawingEntry* sixel = find_terminal_drawing("sixel");
  if (!sixel) return nullptr;
  std::string error;
  return sixel->make({door, nullptr}, error);
}

// A screen of 200 colours, one a row: 16 registers, the VT340's, each
// defined in the image before it is drawn with.
TEST(SixelPictureTest, MoreColoursThanRegisters) {
  Screen s;
  for (int y = 0; y < FrameBuffer::Height; ++y) {
    std::fill_n(s.pixels.begin() + y * FrameBuffer::Width, FrameBuffer::Width, std::uint8_t(y));
    s.palette[std::size_t(y)] = {std::uint8_t(y % 64), std::uint8_t(y / 4), std::uint8_t(63 - y % 64)};
  }
  auto picture = make_sixel();
  ASSERT_NE(picture, nullptr);
  picture->layout({80, 25});
  std::string out;
  picture->draw(s.view(), out);
  // "#n;2;r;g;b" defines register n, "#n" draws with it.
  std::set<int> defined;
  for (std::size_t at = out.find('#'); at != std::string::npos; at = out.find('#', at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789", at + 1);
    int r = std::stoi(out.substr(at + 1, end - at - 1));
    if (out.compare(end, 3, ";2;") == 0) defined.insert(r);
    else EXPECT_TRUE(defined.count(r)) << "register " << r << " drawn with undefined";
  }
  EXPECT_EQ(defined.size(), std::size_t(Registers));
  EXPECT_EQ(*defined.rbegin(), Registers - 1);
}

// The picture the terminal shows is not sent again; after layout() it is,
// on a screen cleared in black.
TEST(SixelPictureTest, APictureShownIsNotSentAgain) {
  Screen s;
  s.pixels[100] = 1;
  s.palette[1] = {63, 63, 0};
  auto picture = make_sixel();
  ASSERT_NE(picture, nullptr);
  picture->layout({80, 25});
  std::string first, second, third;
  picture->draw(s.view(), first);
  picture->draw(s.view(), second);
  picture->layout({80, 25});
  picture->draw(s.view(), third);
  EXPECT_EQ(first.rfind("\x1b[0;40m\x1b[2J\x1b[1;1H\x1bP0;1q\"1;1;320;200#0;2;0;0;0#1;2;100;100;0", 0), 0u)
      << first.substr(0, 60);
  EXPECT_EQ(second, "");
  EXPECT_EQ(third, first);
}

// Centred on the terminal's pixels, a row clear of its bottom, in whole
// cells; the top left where it reports no pixels.
TEST(SixelPictureTest, WhereTheImageGoes) {
  struct Case {
    TerminalSize size;
    const char* want;
  } cases[] = {
      {{80, 25, 640, 425}, "\x1b[7;21H"},     // xterm's 8x17 cells
      {{80, 25, 0, 0}, "\x1b[1;1H"},          // no pixel size
      {{40, 13, 320, 221}, "\x1b[1;1H"},      // 12 rows of image: no room to centre
      {{200, 60, 1600, 1020}, "\x1b[25;81H"},
      {{30, 10, 240, 170}, "\x1b[1;1H"},      // smaller than the image
  };
  Screen s;
  for (const Case& c : cases) {
    auto picture = make_sixel();
    ASSERT_NE(picture, nullptr);
    picture->layout(c.size);
    std::string out;
    picture->draw(s.view(), out);
    std::string after_clear = out.substr(std::string("\x1b[0;40m\x1b[2J").size());
    EXPECT_EQ(after_clear.rfind(std::string(c.want) + "\x1bP", 0), 0u)
        << c.size.columns << "x" << c.size.rows << ": " << after_clear.substr(0, 12);
  }
}

// In the table as --sixel, not for a door; and should a door ask all the
// same, its maker refuses.
TEST(SixelPictureTest, NotForADoor) {
  const TerminalDrawingEntry* sixel = find_terminal_drawing("sixel");
  ASSERT_NE(sixel, nullptr);
  EXPECT_FALSE(sixel->door);
  std::string error;
  EXPECT_EQ(sixel->make({true, nullptr}, error), nullptr);
  EXPECT_EQ(error, "sixel graphics are for a terminal, not a door");
  EXPECT_NE(sixel->make({false, nullptr}, error), nullptr);
}

}  // namespace
}  // namespace pc
