#include "keyboard_buffer.h"

#include "machine.h"

namespace pc {

bool KeyboardBuffer::Push(std::uint16_t keystroke) {
  int next = (tail_ + 1) % Slots;
  if (next == head_) return false;
  ring_[tail_] = keystroke;
  tail_ = next;
  return true;
}

std::optional<std::uint16_t> KeyboardBuffer::Peek() const {
  if (empty()) return std::nullopt;
  return ring_[head_];
}

std::optional<std::uint16_t> KeyboardBuffer::Pop() {
  if (empty()) return std::nullopt;
  std::uint16_t keystroke = ring_[head_];
  head_ = (head_ + 1) % Slots;
  return keystroke;
}

// Interrupt 16h: AH = 01h the key test, AH = 00h the key read.
void Machine::KeyboardService(Registers& r) {
  if (r.ah() == KeyTestService) {
    host_.PollKeys(keyboard_, KeyPoll::KeyTest);
    auto key = keyboard_.Peek();
    r.zero_flag = !key;
    if (key) r.ax = *key;
  } else if (r.ah() == KeyReadService) {
    host_.PollKeys(keyboard_, KeyPoll::KeyRead);
    while (keyboard_.empty()) {
      // Nothing waits: look again at the next refresh.
      host_.SleepUntilNs(host_.NowNs() + InputStatus::FramePeriodNs);
      host_.PollKeys(keyboard_, KeyPoll::KeyRead);
    }
    r.ax = *keyboard_.Pop();
  }
}

}  // namespace pc
