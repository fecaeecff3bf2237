// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard_buffer.h"

namespace pc {

bool KeyboardBuffer::push(std::uint16_t keystroke) {
  int next = (tail_ + 1) % Slots;
  // With tail_ about to meet head_ the new keystroke is refused and the older ones stay, so at
  // most Slots - 1 are held.
  if (next == head_) return false;
  ring_[tail_] = keystroke;
  tail_ = next;
  return true;
}

std::optional<std::uint16_t> KeyboardBuffer::peek() const {
  if (empty()) return std::nullopt;
  return ring_[head_];
}

std::optional<std::uint16_t> KeyboardBuffer::pop() {
  if (empty()) return std::nullopt;
  std::uint16_t keystroke = ring_[head_];
  // Only this step frees the slot for push(); its old value stays in ring_.
  head_ = (head_ + 1) % Slots;
  return keystroke;
}

}  // namespace pc
