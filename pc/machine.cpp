// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine.h"

#include <cstdlib>

namespace pc {

Machine::Machine(Host& host) : host_(host), ram_(0x100000, 0) {
  SetVideoMode(ModeText80x25);  // what the BIOS does at power-on
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  ++port_writes_;
  switch (port) {
    case VgaDac::WriteIndexPort: dac_.SetWriteIndex(value); break;
    case VgaDac::ReadIndexPort: dac_.SetReadIndex(value); break;
    case VgaDac::DataPort: dac_.WriteData(value); break;
    default: break;
  }
}

std::uint8_t Machine::In(std::uint16_t port) {
  switch (port) {
    case InputStatus::Port: return ReadInputStatus();
    case VgaDac::WriteIndexPort: return dac_.write_index();
    case VgaDac::DataPort: return dac_.ReadData();
    default: return 0xFF;
  }
}

std::uint8_t Machine::ReadInputStatus() {
  host_.StatusRead();
  std::int64_t t = host_.NowNs();
  if (!InputStatus::InRetrace(t) && last_read_outside_retrace_) {
    // Polled for the retrace: sleep until it is due; the read happens then,
    // even if the host woke a little late.
    t = InputStatus::NextRetraceStartNs(t);
    host_.SleepUntilNs(t);
  }
  bool in_retrace = InputStatus::InRetrace(t);
  last_read_outside_retrace_ = !in_retrace;
  if (in_retrace) {
    std::int64_t frame = InputStatus::FrameAt(t);
    if (frame != presented_frame_) {
      presented_frame_ = frame;
      host_.Present(Screen());
      host_.PollKeys(keyboard_, KeyPoll::Retrace);
    }
  }
  return InputStatus::Read(t);
}

void Machine::Interrupt(std::uint8_t number, Registers& r) {
  if (number == VideoInterrupt && r.ah() == 0x00) SetVideoMode(r.al());
  if (number == KeyboardInterrupt) KeyboardService(r);
}

std::uint8_t Machine::Peek(std::uint16_t segment, std::uint16_t offset) const {
  std::uint32_t a = Linear(segment, offset);
  if (InWindow(a, FrameBuffer::Segment)) return frame_buffer_.Read(std::uint16_t(a));
  if (InWindow(a, Rom::Segment)) return rom_.Read(std::uint16_t(a));
  return ram_[a];
}

void Machine::Poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  std::uint32_t a = Linear(segment, offset);
  if (InWindow(a, FrameBuffer::Segment)) frame_buffer_.Write(std::uint16_t(a), value);
  else if (!InWindow(a, Rom::Segment)) ram_[a] = value;  // the ROM ignores writes
}

void Machine::Exit(int status) {
  host_.Exit();
  std::exit(status);
}

// Interrupt 10h, AH = 00h (video_bios.h).
void Machine::SetVideoMode(std::uint8_t mode) {
  bool clear = !(mode & ModeKeepMemoryBit);
  mode &= ~ModeKeepMemoryBit;
  if (mode != Mode320x200x256 && mode != ModeText80x25) return;
  video_mode_ = mode;
  if (!clear) return;
  if (mode == Mode320x200x256) {
    frame_buffer_.Clear();
    auto palette = DefaultVgaPalette();
    for (int i = 0; i < VgaDac::Entries; ++i) dac_.set_entry(i, palette[i]);
  } else {
    for (int i = 0; i < TextPageBytes; i += 2) {
      Poke(TextSegment, std::uint16_t(i), ' ');
      Poke(TextSegment, std::uint16_t(i + 1), TextBlankAttribute);
    }
    auto palette = EgaPalette();
    for (std::size_t i = 0; i < palette.size(); ++i) dac_.set_entry(int(i), palette[i]);
  }
}

// Interrupt 16h (keyboard_buffer.h): AH = 01h the key test, AH = 00h the
// key read.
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

ScreenView Machine::Screen() const {
  return {video_mode_, frame_buffer_.screen(), dac_.palette().data()};
}

}  // namespace pc
