// SPDX-License-Identifier: GPL-2.0-or-later
// What the hosts that run in real time (the SDL window, the terminal)
// share: the clock, the sleeps and Ctrl+Break from the terminal.
//
//   time    the system's monotonic clock, counted from the host's start;
//           a sleep is a real sleep to an absolute time, woken within
//           50 us of it (the process's timer slack), so that a retrace is
//           met on time
//   break   SIGINT (Ctrl+C in the terminal that started the program, or
//           kill -INT) leaves the Ctrl+Break keystroke at the next poll
//           for keys; a sleep it interrupts ends at once, so the key is
//           seen in the frame it came in
//
// One real-time host at a time: the signal's flag is the process's.
#pragma once

#include <cstdint>

#include "host.h"

namespace pc {

class RealTimeHost : public Host {
 public:
  std::int64_t now_ns() override;
  void sleep_until_ns(std::int64_t t_ns) override;

 protected:
  /// Starts the clock, sets the timer slack and catches SIGINT.
  RealTimeHost();
  /// Adds the Ctrl+Break keystroke to `keys` when SIGINT came since the
  /// last call.
  static void take_break(KeyboardBuffer& keys);

 private:
  std::int64_t start_ns_;
};

}  // namespace pc
