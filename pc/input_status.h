// SPDX-License-Identifier: GPL-2.0-or-later
// VGA input status register 1, port 3DAh (read only), computed from the
// clock, never stored.
//
//   bit 3  vertical retrace: 1 while the vertical sync pulse runs
//   bit 0  display disabled: 1 during blanking; here set together with
//          bit 3 (horizontal blanking is not modelled)
//
// Timing of the 400-line modes (mode 13h included), at a refresh of 70 Hz:
// a frame is 449 scan lines; the vertical retrace runs from line 412 for 2
// lines, about 64 us of the 14,286 us frame. Frame k begins at
// k * frame_period, time 0 being the start of frame 0.
#pragma once

#include <cstdint>

namespace pc {

class InputStatus {
 public:
  static constexpr std::uint16_t Port = 0x3DA;
  static constexpr std::uint8_t VerticalRetraceBit = 0x08;
  static constexpr std::uint8_t DisplayDisabledBit = 0x01;

  static constexpr std::int64_t RefreshHz = 70;
  static constexpr std::int64_t NsPerSecond = 1'000'000'000;
  static constexpr std::int64_t LinesPerFrame = 449;
  static constexpr std::int64_t RetraceStartLine = 412;
  static constexpr std::int64_t RetraceLines = 2;
  /// The frame period, 1/70 s, rounded down to whole nanoseconds.
  static constexpr std::int64_t FramePeriodNs = NsPerSecond / RefreshHz;

  /// The frame that time `t_ns` falls in.
  static std::int64_t frame_at(std::int64_t t_ns) {
    return t_ns * RefreshHz / NsPerSecond;
  }
  /// The scan line (0..448) at time `t_ns`.
  static std::int64_t line_at(std::int64_t t_ns) {
    return (t_ns * RefreshHz % NsPerSecond) * LinesPerFrame / NsPerSecond;
  }
  static bool in_retrace(std::int64_t t_ns) {
    std::int64_t line = line_at(t_ns);
    return line >= RetraceStartLine && line < RetraceStartLine + RetraceLines;
  }
  /// The first nanosecond of the retrace of frame `frame`.
  static std::int64_t retrace_start_ns(std::int64_t frame);
  /// The first nanosecond at or after `t_ns` that lies in a retrace.
  static std::int64_t next_retrace_start_ns(std::int64_t t_ns);

  /// The value a read of port 3DAh gives at time `t_ns`.
  static std::uint8_t read(std::int64_t t_ns) {
    return in_retrace(t_ns) ? VerticalRetraceBit | DisplayDisabledBit : 0;
  }
};

}  // namespace pc
