// SPDX-License-Identifier: GPL-2.0-or-later
#include "input_status.h"

namespace pc {

std::int64_t InputStatus::retrace_start_ns(std::int64_t frame) {
  // In units of 1/(70 * 10^9) s a frame is exactly 10^9 units long.
  std::int64_t start_in_frame =
      (RetraceStartLine * NsPerSecond + LinesPerFrame - 1) / LinesPerFrame;
  std::int64_t units = frame * NsPerSecond + start_in_frame;
  // Rounded up to whole nanoseconds: the first one whose line is 412.
  return (units + RefreshHz - 1) / RefreshHz;
}

std::int64_t InputStatus::next_retrace_start_ns(std::int64_t t_ns) {
  if (in_retrace(t_ns)) return t_ns;
  std::int64_t frame = frame_at(t_ns);
  std::int64_t start = retrace_start_ns(frame);
  return start >= t_ns ? start : retrace_start_ns(frame + 1);
}

}  // namespace pc
