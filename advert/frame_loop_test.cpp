// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "advert.h"
#include "headless_host.h"
#include "machine.h"
#include "runtime.h"
#include "video_bios.h"

namespace advert {
namespace {

using Color = pc::VgaDac::Color;

Color BarColor(int colour) {
  return {BarColors[3 * colour - 2], BarColors[3 * colour - 1], BarColors[3 * colour]};
}

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { advert::SetUp(); }

  Color Entry(int i) const { return machine.dac().entry(i); }
  bool Lit(int i) const { return Entry(i) != Color{0, 0, 0}; }
  /// The 8 band pixels at column x, top first, as a glyph row mask test.
  std::uint8_t BandColumn(int x) const {
    std::uint8_t bits = 0;
    for (int r = 0; r < 8; ++r) {
      std::uint8_t p = machine.frame_buffer().pixel(x, 185 + r);
      EXPECT_TRUE(p == 0 || p == 181) << "band pixel " << x << "," << 185 + r << " = " << int(p);
      bits = std::uint8_t(bits << 1 | (p == 181));
    }
    return bits;
  }
  /// Column c (0 = leftmost) of message character k's glyph, top first.
  static std::uint8_t GlyphColumn(int k, int c) {
    std::uint8_t bits = 0;
    for (int r = 1; r <= 8; ++r)
      bits = std::uint8_t(bits << 1 | ((FontTable[ScrollText[k] + 1][r] >> (7 - c)) & 1));
    return bits;
  }

  pc::HeadlessHost host;
  pc::Machine machine{host};
  pc::Runtime runtime{machine};
};

// The first frame: bars at 106, 128, 146, 157, blanking at 103, 126, 144,
// 156; the fourth bar's blanking takes colour 11 off the third bar.
TEST_F(FrameLoopTest, FirstFrame) {
  std::int64_t writes = machine.port_writes();
  Frame();
  EXPECT_EQ(machine.port_writes() - writes, 368);

  for (int colour = 1; colour <= 15; ++colour) {
    EXPECT_EQ(Entry(105 + colour), BarColor(colour)) << "bar 1 colour " << colour;
    EXPECT_EQ(Entry(127 + colour), BarColor(colour)) << "bar 2 colour " << colour;
    EXPECT_EQ(Entry(156 + colour), BarColor(colour)) << "bar 4 colour " << colour;
  }
  for (int colour = 1; colour <= 10; ++colour)
    EXPECT_EQ(Entry(145 + colour), BarColor(colour)) << "bar 3 colour " << colour;
  std::set<int> lit;
  for (int i = 0; i < 256; ++i)
    if (i <= 180 && Lit(i)) lit.insert(i);
  std::set<int> expected;
  for (auto [from, to] : {std::pair{106, 120}, {128, 142}, {146, 155}, {157, 171}})
    for (int i = from; i <= to; ++i) expected.insert(i);
  EXPECT_EQ(lit, expected);
  EXPECT_FALSE(Lit(156));
  EXPECT_EQ(Entry(181), (Color{63, 63, 0}));

  EXPECT_EQ(BandColumn(319), GlyphColumn(1, 0));
  for (int x = 0; x < 319; ++x) EXPECT_EQ(BandColumn(x), 0) << x;
  EXPECT_EQ(ScrollColumn, 2);
  for (int b = 1; b <= 4; ++b) EXPECT_EQ(BarPhase[b], 10 * b + 1);
}

TEST_F(FrameLoopTest, PhaseTwoHundredGoesToOne) {
  BarPhase[1] = 200;
  Frame();  // bar 1 blanks 78..92 (WaveTable[199]) and lights 81..95
  EXPECT_EQ(BarPhase[1], 1);
  EXPECT_EQ(Entry(81), BarColor(1));
  EXPECT_EQ(Entry(95), BarColor(15));
  EXPECT_FALSE(Lit(80));
  Frame();  // phase 1: previous WaveTable[200] = 81, new WaveTable[1] = 84
  EXPECT_EQ(BarPhase[1], 2);
  for (int i = 81; i <= 83; ++i) EXPECT_FALSE(Lit(i)) << i;
  for (int colour = 1; colour <= 15; ++colour) EXPECT_EQ(Entry(83 + colour), BarColor(colour));
  EXPECT_FALSE(Lit(99));
}

// Over 3000 frames (15 bar cycles, two and a half message passes): only
// entries 1..175 are lit, the text colour keeps yellow, entries 182..255
// keep the mode's defaults and the row ramp is never rewritten.
TEST_F(FrameLoopTest, OnlyEntriesOneTo175EverLit) {
  auto defaults = pc::default_vga_palette();
  int lowest = 256, highest = -1;
  for (int frame = 1; frame <= 3000; ++frame) {
    Frame();
    for (int i = 0; i < 256; ++i) {
      if (i >= 182) {
        ASSERT_EQ(Entry(i), defaults[i]) << "entry " << i << " frame " << frame;
      } else if (i == 181) {
        ASSERT_EQ(Entry(i), (Color{63, 63, 0})) << "frame " << frame;
      } else if (Lit(i)) {
        lowest = std::min(lowest, i);
        highest = std::max(highest, i);
      }
    }
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 175);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int p = machine.frame_buffer().pixel(x, y);
      if (y < 180) ASSERT_EQ(p, y + 1);
      else if (y < 185 || y > 192) ASSERT_EQ(p, 0);
      else ASSERT_TRUE(p == 0 || p == 181);
    }
}

TEST_F(FrameLoopTest, DrawColumnPicksCharacterAndColumn) {
  struct Case {
    std::int16_t column;
    int character, glyph_column;
  } cases[] = {
      {1, 1, 0}, {8, 1, 7}, {9, 2, 0}, {16, 2, 7}, {80, 10, 7}, {81, 11, 0},  // 'K' of Kestrum
      {1169, 147, 0}, {1176, 147, 7},                                      // the final "k"
  };
  ASSERT_EQ(ScrollText[147], 'k');
  ASSERT_EQ(ScrollText[10], 'K');
  for (const Case& c : cases) {
    DrawColumn(c.column);
    EXPECT_EQ(BandColumn(319), GlyphColumn(c.character, c.glyph_column)) << "column " << c.column;
  }
  EXPECT_NE(GlyphColumn(10, 1), 0);  // the cases draw something
}

TEST_F(FrameLoopTest, ScrollColumnWrapsAfterTheLastCharacter) {
  ScrollColumn = 1175;
  Frame();
  EXPECT_EQ(ScrollColumn, 1176);
  Frame();  // draws column 7 of character 147
  EXPECT_EQ(ScrollColumn, 1);
  EXPECT_EQ(BandColumn(319), GlyphColumn(147, 7));
  Frame();  // column 0 of character 1 follows directly
  EXPECT_EQ(BandColumn(319), GlyphColumn(1, 0));
  EXPECT_EQ(BandColumn(318), GlyphColumn(147, 7));
  EXPECT_EQ(BandColumn(317), GlyphColumn(147, 6));
}

// The band moves one pixel a frame: after 320 frames x = 0 holds the
// column drawn in the first frame (ScrollColumn 1) and x = 319 the one
// drawn in frame 320; the next frame moves the first one out.
TEST_F(FrameLoopTest, FirstColumnReachesXZeroAfter320Frames) {
  for (int frame = 1; frame <= 320; ++frame) Frame();
  for (int x = 0; x < 320; ++x) EXPECT_EQ(BandColumn(x), GlyphColumn(x / 8 + 1, x % 8)) << x;
  Frame();
  for (int x = 0; x < 320; ++x)
    EXPECT_EQ(BandColumn(x), GlyphColumn((x + 1) / 8 + 1, (x + 1) % 8)) << x;
}

// One retrace wait pair per frame: the headless host presents one picture
// per frame, the one before the frame's palette writes.
TEST_F(FrameLoopTest, OnePresentPerFrame) {
  for (int frame = 1; frame <= 10; ++frame) Frame();
  EXPECT_EQ(host.presents(), 10);
  EXPECT_EQ(pc::InputStatus::frame_at(host.now_ns()), 9);
}

// A key pressed during frame 5's retrace wait: frame 5 completes, then the
// key is read, text mode is set and the status is 0.
TEST(AdvertRunTest, KeyPressedMidFrameEndsAfterThatFrame) {
  pc::HeadlessHost host;
  pc::Machine machine{host};
  pc::Runtime runtime{machine};
  int retraces = 0;
  host.on_poll = [&](pc::KeyPoll why) {
    if (why == pc::KeyPoll::Retrace && ++retraces == 5) host.press(0x4800);  // cursor up
  };
  EXPECT_EQ(Advert(), 0);
  EXPECT_EQ(retraces, 5);
  EXPECT_EQ(ScrollColumn, 6);
  EXPECT_EQ(BarPhase[1], 15);
  EXPECT_EQ(machine.video_mode(), 0x03);
  EXPECT_TRUE(machine.keyboard().empty());
}

// Ctrl+Break: the loop ends after the current frame and the key read ends
// the program with 255 at once, still in mode 13h.
TEST(AdvertRunTest, CtrlBreakEndsWith255BeforeTextMode) {
  EXPECT_EXIT(
      {
        struct ModeReportingHost : pc::HeadlessHost {
          pc::Machine* machine = nullptr;
          void exit() override {
            std::fprintf(stderr, "exit in mode %02Xh after column %d\n", machine->video_mode(),
                         ScrollColumn - 1);
          }
        } host;
        pc::Machine machine{host};
        host.machine = &machine;
        pc::Runtime runtime{machine};
        int retraces = 0;
        host.on_poll = [&](pc::KeyPoll why) {
          if (why == pc::KeyPoll::Retrace && ++retraces == 3) host.press(0x0000);
        };
        std::exit(Advert() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(255), "exit in mode 13h after column 3");
}

}  // namespace
}  // namespace advert

namespace advert {
namespace {

// A message of the sysop's: taken when it is printable ASCII of 1 to 255
// characters, drawn by the frame loop as the board's is; refused, leaving
// the message as it was, otherwise. The band as text follows the pixels.
TEST_F(FrameLoopTest, AMessageOfTheSysopsAndTheBandAsText) {
  const std::array<std::uint8_t, 256> board = ScrollText;
  for (std::string bad : {std::string(), std::string(256, 'a'), std::string("tab\there"), std::string("caf\xc3\xa9"),
                          std::string("del\x7f")}) {
    EXPECT_FALSE(SetMessage(bad)) << bad;
    EXPECT_EQ(ScrollText, board);
  }
  ASSERT_TRUE(SetMessage("Hi ~ there"));
  EXPECT_EQ(ScrollText[0], 10);
  EXPECT_EQ(ScrollText[1], 'H');
  EXPECT_EQ(ScrollText[10], 'e');
  EXPECT_EQ(ScrollText[11], 0);
  EXPECT_EQ(BandText(6, 0), "      ");
  for (int frame = 1; frame <= 8; ++frame) Frame();
  EXPECT_EQ(BandText(6, 8), "     H") << "character 1 drawn whole";
  Frame();
  EXPECT_EQ(BandText(6, 9), "    Hi") << "character 2 begun";
  for (int frame = 10; frame <= 80 + 16; ++frame) Frame();  // once round and two on
  EXPECT_EQ(BandText(12, 96), "Hi ~ thereHi");
  for (int c = 0; c < 8; ++c) {  // the pixels: "H" then "i" at the right edge
    EXPECT_EQ(BandColumn(304 + c), GlyphColumn(1, c));
    EXPECT_EQ(BandColumn(312 + c), GlyphColumn(2, c));
  }
  ASSERT_TRUE(SetMessage(std::string(255, 'w')));
  EXPECT_EQ(ScrollText[255], 'w');
  ScrollText = board;
}

}  // namespace
}  // namespace advert
