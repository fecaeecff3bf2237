#include "keyboard_buffer.h"

#include "machine.h"

namespace pc {

bool KeyboardBuffer::Push(std::uint16_t keystroke) {
  int next = (tail_ + 1) % slots;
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
  head_ = (head_ + 1) % slots;
  return keystroke;
}

// Interrupt 16h: AH = 01h the key test, AH = 00h the key read.
void Machine::KeyboardService(Registers& r) {
  if (r.ah() == key_test_service) {
    host_.PollKeys(keyboard_, KeyPoll::key_test);
    auto key = keyboard_.Peek();
    r.zero_flag = !key;
    if (key) r.ax = *key;
  } else if (r.ah() == key_read_service) {
    host_.PollKeys(keyboard_, KeyPoll::key_read);
    while (keyboard_.empty()) {
      // Nothing waits: look again at the next refresh.
      host_.SleepUntilNs(host_.NowNs() + InputStatus::frame_period_ns);
      host_.PollKeys(keyboard_, KeyPoll::key_read);
    }
    r.ax = *keyboard_.Pop();
  }
}

}  // namespace pc
