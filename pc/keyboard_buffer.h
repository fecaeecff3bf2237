// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS keyboard buffer: a ring of 16 words in the BIOS data area
// (0040:001Eh..003Dh) that holds up to 15 keystrokes; one slot stays free
// to tell a full ring from an empty one. A keystroke is a word: scan code
// in the high byte, character code in the low byte (0 for keys with an
// extended code). Ctrl+Break leaves the word 0000h.
//
//   int 16h, AH = 00h  key read: waits for a keystroke, removes it,
//                      returns it in AX
//   int 16h, AH = 01h  key test: ZF clear and the keystroke in AX if one
//                      waits (it stays in the buffer); ZF set if none
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class KeyboardBuffer {
 public:
  static constexpr int Slots = 16;
  static constexpr int Capacity = Slots - 1;
  static constexpr std::uint16_t BreakKeystroke = 0x0000;

  /// Adds a keystroke; false (and the keystroke is lost, as the BIOS beeps)
  /// when the buffer is full.
  bool push(std::uint16_t keystroke);
  /// The oldest keystroke, left in the buffer.
  std::optional<std::uint16_t> peek() const;
  /// Removes and returns the oldest keystroke.
  std::optional<std::uint16_t> pop();
  bool empty() const { return head_ == tail_; }
  int size() const { return (tail_ - head_ + Slots) % Slots; }

 private:
  std::array<std::uint16_t, Slots> ring_{};
  int head_ = 0;  // next to read
  int tail_ = 0;  // next to write
};

}  // namespace pc
