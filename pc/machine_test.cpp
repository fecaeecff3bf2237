// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "headless_host.h"
#include "runtime.h"

namespace pc {
namespace {

using Color = VgaDac::Color;

class MachineTest : public ::testing::Test {
 protected:
  void set_mode(std::uint8_t mode) {
    Registers r;
    r.set_ah(0x00);
    r.set_al(mode);
    machine.interrupt(0x10, r);
  }

  HeadlessHost host;
  Machine machine{host};
};

TEST_F(MachineTest, Mode13hClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  EXPECT_EQ(machine.video_mode(), 0x03);  // as after power-on
  set_mode(0x13);
  for (std::uint16_t off : {0, 31999, 63999, 65535}) machine.poke(0xA000, off, 0x5A);
  machine.dac().set_entry(0, {9, 9, 9});
  set_mode(0x13);
  EXPECT_EQ(machine.video_mode(), 0x13);
  for (std::uint32_t off = 0; off < 0x10000; ++off)
    ASSERT_EQ(machine.peek(0xA000, std::uint16_t(off)), 0) << off;
  struct Case {
    int entry;
    Color color;
  } cases[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},  // brown
      {15, {63, 63, 63}}, {16, {0, 0, 0}},    {31, {63, 63, 63}},
      {32, {0, 0, 63}},   {36, {63, 0, 63}},  {40, {63, 0, 0}},
      {44, {63, 63, 0}},  {48, {0, 63, 0}},   {52, {0, 63, 63}},
      {55, {0, 16, 63}},  {247, {11, 12, 16}}, {248, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(machine.dac().entry(c.entry), c.color) << c.entry;
}

TEST_F(MachineTest, ModeBit7KeepsMemoryAndMode3BlanksTheTextPage) {
  set_mode(0x13);
  machine.poke(0xA000, 100, 7);
  machine.dac().set_entry(0, {1, 2, 3});
  set_mode(0x93);
  EXPECT_EQ(machine.peek(0xA000, 100), 7);
  EXPECT_EQ(machine.dac().entry(0), (Color{1, 2, 3}));
  set_mode(0x03);
  EXPECT_EQ(machine.video_mode(), 0x03);
  EXPECT_EQ(machine.peek(0xB800, 0), ' ');
  EXPECT_EQ(machine.peek(0xB800, 1), 0x07);
  EXPECT_EQ(machine.peek(0xB800, 3999), 0x07);
  EXPECT_EQ(machine.dac().entry(0), (Color{0, 0, 0}));
}

TEST_F(MachineTest, DacThroughItsPorts) {
  machine.out(0x3C8, 103);
  for (int i = 0; i < 45; ++i) machine.out(0x3C9, std::uint8_t(i));
  EXPECT_EQ(machine.dac().entry(103), (Color{0, 1, 2}));
  EXPECT_EQ(machine.dac().entry(117), (Color{42, 43, 44}));
  EXPECT_EQ(machine.in(0x3C8), 118);
  EXPECT_EQ(machine.port_writes(), 46);
}

// Segment:offset memory: 20-bit linear addresses, the display memory at
// A000h, a read-only ROM at F000h whose 16-bit offsets wrap in the segment.
TEST_F(MachineTest, SegmentMemory) {
  machine.poke(0xA000, 0x0010, 0x11);
  EXPECT_EQ(machine.peek(0xA001, 0x0000), 0x11);
  EXPECT_EQ(machine.frame_buffer().pixel(16, 0), 0x11);
  machine.poke(0x1234, 0x0005, 0x22);
  EXPECT_EQ(machine.peek(0x1000, 0x2345), 0x22);
  machine.poke(0xFFFF, 0x0010, 0x33);  // past 1 MiB: wraps to 0000:0000
  EXPECT_EQ(machine.peek(0x0000, 0x0000), 0x33);

  machine.poke(0xF000, 0xFFFE, 0x00);  // ROM: ignored
  EXPECT_EQ(machine.peek(0xF000, 0xFFFE), 0xFC);
  // The whole of segment F000h is the ROM, and RAM below it does not show
  // through: a byte of RAM at 1000:0000 (linear 10000h, the wrap of F000h
  // past 64 KiB if the offset were not kept to 16 bits) stays RAM.
  machine.poke(0x1000, 0x0000, 0x5A);
  for (std::uint32_t off = 0; off < 0x10000; ++off)
    ASSERT_EQ(machine.peek(0xF000, std::uint16_t(off)), machine.rom().read(std::uint16_t(off))) << off;
  EXPECT_NE(machine.peek(0xF000, 0x0000), 0x5A);
  // The 8x8 font of codes 0..127 at F000:FA6Eh, glyph after glyph.
  for (int code : {0, 65, 127})
    for (int row = 0; row < 8; ++row)
      EXPECT_EQ(machine.peek(0xF000, std::uint16_t(0xFA6E + 8 * code + row)), RomFont8x8[8 * code + row])
          << "code " << code << " row " << row;
}

// The screen's count of writes per row changes for the rows written, by
// whatever segment reaches them, and for every row when a mode clears the
// memory; writes past the screen or outside the display memory change
// none, so a host that passes over unwritten rows misses nothing.
TEST_F(MachineTest, ScreenRowWritesChangeForTheRowsWrittenOnly) {
  set_mode(0x13);
  auto counts = [&] {
    const std::uint32_t* w = machine.screen().row_writes;
    return std::vector<std::uint32_t>(w, w + FrameBuffer::Height);
  };
  auto changed_rows = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::vector<int> rows;
    for (std::size_t y = 0; y < a.size(); ++y)
      if (a[y] != b[y]) rows.push_back(int(y));
    return rows;
  };
  struct Case {
    std::uint16_t segment, offset;
    std::vector<int> rows;
  } cases[] = {
      {0xA000, 5 * 320 + 7, {5}},
      {0xA000, 319, {0}},
      {0xA000, 320, {1}},
      {0xA001, 0, {0}},             // A001:0000 is A000:0010
      {0xA000, 63999, {199}},
      {0xA000, 64000, {}},          // past the screen
      {0x9FFF, 0x000F, {}},         // the byte below the display memory
      {0xB000, 0, {}},
  };
  for (const Case& c : cases) {
    auto before = counts();
    machine.poke(c.segment, c.offset, 0x42);
    EXPECT_EQ(changed_rows(before, counts()), c.rows) << std::hex << c.segment << ":" << c.offset;
  }
  auto before = counts();
  set_mode(0x13);
  EXPECT_EQ(changed_rows(before, counts()).size(), std::size_t(FrameBuffer::Height)) << "a mode set clears every row";
}

TEST_F(MachineTest, UnknownPortsAndServices) {
  EXPECT_EQ(machine.in(0x60), 0xFF);
  machine.out(0x60, 1);
  Registers r;
  r.ax = 0x0F00;  // int 10h 0Fh: not provided, changes nothing
  machine.interrupt(0x10, r);
  EXPECT_EQ(r.ax, 0x0F00);
  EXPECT_EQ(machine.video_mode(), 0x03);
}

// The two retrace waits of a frame end after a handful of reads: the
// machine sleeps to the retrace instead of letting the program spin, and
// presents one picture per retrace.
TEST_F(MachineTest, RetraceWaitsSleepAndPresentOncePerRetrace) {
  int presents_seen = 0;
  host.on_present = [&](const ScreenView&) { ++presents_seen; };
  for (int frame = 1; frame <= 5; ++frame) {
    int reads = 0;
    while (!(machine.in(0x3DA) & 0x08)) ++reads;
    EXPECT_LE(reads, 2) << frame;
    EXPECT_TRUE(InputStatus::in_retrace(host.now_ns()));
    while (machine.in(0x3DA) & 0x08) ++reads;
    EXPECT_LE(reads, 70) << frame;  // 64 us of retrace at 1 us a read
    EXPECT_EQ(presents_seen, frame);
  }
  EXPECT_EQ(InputStatus::frame_at(host.now_ns()), 4);
}

// A late wake still sees the retrace it slept for, so no frame is dropped.
class LateHost : public HeadlessHost {
 public:
  void sleep_until_ns(std::int64_t t_ns) override { HeadlessHost::sleep_until_ns(t_ns + 200'000); }
};

TEST(MachineLateWakeTest, RetraceSeenAfterAnOversleep) {
  LateHost host;
  Machine machine{host};
  for (int frame = 0; frame < 3; ++frame) {
    while (!(machine.in(0x3DA) & 0x08)) {}
    while (machine.in(0x3DA) & 0x08) {}
  }
  EXPECT_EQ(host.presents(), 3);
}

TEST_F(MachineTest, KeyTestAndKeyRead) {
  Registers r;
  r.set_ah(0x01);
  machine.interrupt(0x16, r);
  EXPECT_TRUE(r.zero_flag);
  host.press(0x1E61);
  r = {};
  r.set_ah(0x01);
  machine.interrupt(0x16, r);
  EXPECT_FALSE(r.zero_flag);
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_EQ(machine.keyboard().size(), 1);  // the test leaves it there
  r = {};
  machine.interrupt(0x16, r);  // AH = 00h
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_TRUE(machine.keyboard().empty());
}

TEST_F(MachineTest, KeyReadWaitsForAKey) {
  int polls = 0;
  host.on_poll = [&](KeyPoll why) {
    if (why == KeyPoll::KeyRead && ++polls == 3) host.press(0x011B);
  };
  Registers r;
  machine.interrupt(0x16, r);
  EXPECT_EQ(r.ax, 0x011B);
  EXPECT_GE(host.now_ns(), 2 * InputStatus::FramePeriodNs);
}

TEST_F(MachineTest, RuntimeKeysGiveExtendedCodesInTwoReads) {
  Runtime runtime(machine);
  EXPECT_FALSE(KeyPressed());
  host.press(0x4800);  // cursor up
  host.press(0x1E61);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code still waits
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
}

// Ctrl+Break is a keystroke the key test sees; reading it ends the program
// at once with 255, telling the host first.
TEST_F(MachineTest, ReadingCtrlBreakExitsWith255) {
  EXPECT_EXIT(
      {
        struct TellingHost : HeadlessHost {
          void exit() override { std::fprintf(stderr, "host told\n"); }
        } telling;
        Machine m{telling};
        Runtime runtime(m);
        telling.press(0x0000);
        if (KeyPressed()) ReadKey();
        std::fprintf(stderr, "not ended\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "host told");
}

}  // namespace
}  // namespace pc
