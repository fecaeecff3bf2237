// SPDX-License-Identifier: GPL-2.0-or-later
#include "input_status.h"

#include <gtest/gtest.h>

#include "headless_host.h"
#include "machine.h"

namespace pc {
namespace {

// Through the machine's port 3DAh: bit 3 rises 70 times a second, each
// time at scan line 412 of the frame's 449, that is (k + 412/449) / 70 s
// for frame k; no other bit but bit 0 (display disabled) is ever set.
TEST(InputStatusTest, PortBitThreeRisesSeventyTimesASecond) {
  HeadlessHost host;  // its clock moves on 1 us at every read
  Machine machine{host};
  // Reads of a waiting program, at most a frame's worth (1 us each).
  auto read_until = [&](bool set) {
    for (int reads = 0; reads < 15'000; ++reads) {
      std::uint8_t v = machine.in(0x3DA);
      EXPECT_EQ(v & ~0x09, 0) << "at " << host.now_ns() << " ns";
      if (bool(v & 0x08) == set) return true;
    }
    return false;
  };
  for (int k = 0; k < 71; ++k) {
    ASSERT_TRUE(read_until(true)) << "no retrace in frame " << k;
    EXPECT_NEAR(double(host.now_ns()), (k + 412.0 / 449.0) * 1e9 / 70, 1000.0) << "frame " << k;
    ASSERT_TRUE(read_until(false)) << "the retrace of frame " << k << " never ends";
  }
}

// Sampled every microsecond over one frame, bit 3 is set in one run that
// starts at scan line 412 of 449 and lasts two lines (about 63.6 us).
TEST(InputStatusTest, RetraceBitOverOneFrame) {
  const std::int64_t frame = 5;
  const std::int64_t begin = frame * InputStatus::NsPerSecond / InputStatus::RefreshHz + 1;
  int runs = 0, set = 0;
  std::int64_t first_set = -1;
  bool previous = false;
  for (std::int64_t t = begin; t < begin + InputStatus::FramePeriodNs; t += 1000) {
    bool bit = InputStatus::read(t) & InputStatus::VerticalRetraceBit;
    if (bit && !previous) {
      ++runs;
      first_set = t;
    }
    set += bit;
    previous = bit;
  }
  EXPECT_EQ(runs, 1);
  EXPECT_GE(set, 63);
  EXPECT_LE(set, 64);
  // 412/449 of the frame: 13,108.6 us after its start.
  EXPECT_NEAR(double(first_set - begin), 13'108'600.0, 1000.0);
}

TEST(InputStatusTest, SeventyRetracesASecond) {
  int starts = 0;
  bool previous = false;
  for (std::int64_t t = 0; t < InputStatus::NsPerSecond; t += 2000) {
    bool bit = InputStatus::in_retrace(t);
    starts += bit && !previous;
    previous = bit;
  }
  EXPECT_EQ(starts, 70);
}

TEST(InputStatusTest, RetraceStartIsTheFirstNanosecond) {
  for (std::int64_t frame : {0, 1, 69, 70, 12345}) {
    std::int64_t start = InputStatus::retrace_start_ns(frame);
    EXPECT_TRUE(InputStatus::in_retrace(start)) << frame;
    EXPECT_FALSE(InputStatus::in_retrace(start - 1)) << frame;
    EXPECT_EQ(InputStatus::frame_at(start), frame);
  }
}

TEST(InputStatusTest, NextRetraceStart) {
  const std::int64_t start3 = InputStatus::retrace_start_ns(3);
  const std::int64_t start4 = InputStatus::retrace_start_ns(4);
  struct Case {
    std::int64_t t, expected;
  } cases[] = {
      {start3 - 5'000'000, start3},  // earlier in frame 3
      {start3 - 1, start3},
      {start3, start3},              // already in it
      {start3 + 40'000, start3 + 40'000},
      {start3 + 70'000, start4},     // after its end: the next frame's
  };
  for (const Case& c : cases) EXPECT_EQ(InputStatus::next_retrace_start_ns(c.t), c.expected) << c.t;
  EXPECT_NEAR(double(start4 - start3), double(InputStatus::FramePeriodNs), 1.0);
}

}  // namespace
}  // namespace pc
