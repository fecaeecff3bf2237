// SPDX-License-Identifier: GPL-2.0-or-later
// What the emulated PC needs from the computer it runs on: a clock, a way
// to sleep, a picture on a screen and the keys pressed. The SDL window
// (sdl_host.h), the terminal (terminal_session.h) and the headless host with
// its virtual clock (headless_host.h) implement it; the first two share the
// real clock of real_time_host.h, and every host that draws takes the
// picture's colours from screen_colors.h.
#pragma once

#include <cstdint>

#include "keyboard_buffer.h"
#include "vga_dac.h"

namespace pc {

/// One picture as the monitor shows it.
struct ScreenView {
  std::uint8_t video_mode;
  /// 320x200 palette indices, row after row (meaningful in mode 13h).
  const std::uint8_t* pixels;
  const VgaDac::Color* palette;  // 256 entries, 6-bit values
  /// For each of the 200 rows, a count that changes when the row is
  /// written (FrameBuffer::row_writes); nullptr: any row may have changed.
  const std::uint32_t* row_writes = nullptr;
};

/// Why the machine asks the host for keys.
enum class KeyPoll {
  Retrace,   // once per refresh, when a retrace is seen
  KeyTest,  // int 16h, AH = 01h
  KeyRead,  // int 16h, AH = 00h (repeated while it waits)
};

class Host {
 public:
  virtual ~Host() = default;

  /// Monotonic time in nanoseconds.
  virtual std::int64_t now_ns() = 0;
  /// Blocks until now_ns() >= t_ns, without spinning.
  virtual void sleep_until_ns(std::int64_t t_ns) = 0;
  /// Called on every read of the input status port.
  virtual void status_read() {}
  /// Shows one picture; called once per refresh, as the retrace begins.
  virtual void present(const ScreenView& screen) = 0;
  /// Adds the keystrokes that came in since the last call.
  virtual void poll_keys(KeyboardBuffer& keys, KeyPoll why) = 0;
  /// The program is ending: the host puts back what it took (a terminal's
  /// modes, a window). Called before the process exits, also when it exits
  /// from within the machine (Ctrl+Break), where no destructor runs.
  virtual void exit() {}
};

}  // namespace pc
