// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated PC: the devices a real-mode program reaches through ports,
// interrupts and segment memory, owned by one object and driven by a Host.
//
//   ports       3C7h, 3C8h, 3C9h  VGA DAC (vga_dac.h)
//               3DAh              input status 1 (input_status.h)
//   interrupts  10h  video BIOS, AH = 00h set mode (video_bios.h)
//               16h  keyboard BIOS, AH = 00h read, 01h test
//                    (keyboard_buffer.h)
//   memory      A000h  display memory (frame_buffer.h)
//               F000h  BIOS ROM (rom.h)
//               elsewhere  RAM, 1 MiB in all; linear address
//                          segment * 16 + offset, 20 bits
//
// Unknown ports read FFh and ignore writes; unknown services change
// nothing.
//
// Retrace waits: a program that reads 3DAh twice in a row outside the
// retrace is polling for it, so the machine sleeps on the host until the
// next retrace is due, and that read is taken at the due time. At the
// first read inside each retrace the machine presents the screen and
// collects the keys pressed.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_buffer.h"
#include "host/host.h"
#include "input_status.h"
#include "keyboard_buffer.h"
#include "rom.h"
#include "vga_dac.h"
#include "video_bios.h"

namespace pc {

/// The registers an interrupt call reads and sets.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool zero_flag = false;

  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
  void set_ah(std::uint8_t v) { ax = std::uint16_t((v << 8) | al()); }
  void set_al(std::uint8_t v) { ax = std::uint16_t((ax & 0xFF00) | v); }
};

class Machine {
 public:
  static constexpr std::uint8_t VideoInterrupt = 0x10;
  static constexpr std::uint8_t KeyboardInterrupt = 0x16;
  static constexpr std::uint8_t KeyReadService = 0x00;
  static constexpr std::uint8_t KeyTestService = 0x01;

  explicit Machine(Host& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void out(std::uint16_t port, std::uint8_t value);
  std::uint8_t in(std::uint16_t port);
  void interrupt(std::uint8_t number, Registers& r);
  std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) const;
  void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);

  /// Ends the program with `status` (tells the host, then exits the process).
  [[noreturn]] void exit(int status);

  std::uint8_t video_mode() const { return video_mode_; }
  ScreenView screen() const;
  VgaDac& dac() { return dac_; }
  const VgaDac& dac() const { return dac_; }
  const FrameBuffer& frame_buffer() const { return frame_buffer_; }
  const Rom& rom() const { return rom_; }
  KeyboardBuffer& keyboard() { return keyboard_; }
  /// Port writes so far, for counting a program's palette writes.
  std::int64_t port_writes() const { return port_writes_; }

 private:
  std::uint8_t read_input_status();
  void set_video_mode(std::uint8_t mode);
  void keyboard_service(Registers& r);
  static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return ((std::uint32_t(segment) << 4) + offset) & 0xFFFFF;
  }
  /// Whether linear address `a` lies in the 64 KiB that start at
  /// `segment`:0000 (the display memory and the ROM are such windows; the
  /// low 16 bits of `a` are then the offset in them).
  static bool in_window(std::uint32_t a, std::uint16_t segment) {
    return a - linear(segment, 0) < 0x10000;
  }

  Host& host_;
  VgaDac dac_;
  FrameBuffer frame_buffer_;
  Rom rom_;
  KeyboardBuffer keyboard_;
  std::vector<std::uint8_t> ram_;
  std::uint8_t video_mode_ = ModeText80x25;
  bool last_read_outside_retrace_ = false;
  std::int64_t presented_frame_ = -1;
  std::int64_t port_writes_ = 0;
};

// In the header: a program reads and writes memory byte by byte, and
// each access should cost no call of its own.
inline std::uint8_t Machine::peek(std::uint16_t segment, std::uint16_t offset) const {
  std::uint32_t a = linear(segment, offset);
  if (in_window(a, FrameBuffer::Segment)) return frame_buffer_.read(std::uint16_t(a));
  if (in_window(a, Rom::Segment)) return rom_.read(std::uint16_t(a));
  return ram_[a];
}

inline void Machine::poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  std::uint32_t a = linear(segment, offset);
  if (in_window(a, FrameBuffer::Segment)) frame_buffer_.write(std::uint16_t(a), value);
  else if (!in_window(a, Rom::Segment)) ram_[a] = value;  // the ROM ignores writes
}

}  // namespace pc
