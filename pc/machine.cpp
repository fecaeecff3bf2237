// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine.h"

#include <cstdlib>

namespace pc {

// Carries out a program's port accesses and interrupt calls on the devices the machine owns, and
// turns to the host for time, sleep, pictures and keys. It all runs inside the program's own
// calls: pictures go to the host during reads of 3DAh, keys come in there and in the keyboard
// service. The constructor shares the mode-setting path of int 10h, so the text page and its
// colours are ready before the first call.
Machine::Machine(Host& host) : host_(host), ram_(0x100000, 0) {
  set_video_mode(ModeText80x25);  // what the BIOS does at power-on
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  // Counted before the port is looked at, so writes to unknown ports count too.
  ++port_writes_;
  switch (port) {
    case VgaDac::WriteIndexPort: dac_.set_write_index(value); break;
    case VgaDac::ReadIndexPort: dac_.set_read_index(value); break;
    case VgaDac::DataPort: dac_.write_data(value); break;
    default: break;
  }
}

std::uint8_t Machine::in(std::uint16_t port) {
  switch (port) {
    case InputStatus::Port: return read_input_status();
    case VgaDac::WriteIndexPort: return dac_.write_index();
    case VgaDac::DataPort: return dac_.read_data();
    default: return 0xFF;
  }
}

std::uint8_t Machine::read_input_status() {
  host_.status_read();
  std::int64_t t = host_.now_ns();
  // A single read outside the retrace only sets the flag, so a program waiting for the retrace to
  // end is not put to sleep.
  if (!InputStatus::in_retrace(t) && last_read_outside_retrace_) {
    // Polled for the retrace: sleep until it is due; the read happens then,
    // even if the host woke a little late.
    t = InputStatus::next_retrace_start_ns(t);
    host_.sleep_until_ns(t);
  }
  bool in_retrace = InputStatus::in_retrace(t);
  last_read_outside_retrace_ = !in_retrace;
  if (in_retrace) {
    std::int64_t frame = InputStatus::frame_at(t);
    // A retrace spans many reads; the frame number lets only the first one present. Its start
    // value of -1 lets frame 0 through.
    if (frame != presented_frame_) {
      presented_frame_ = frame;
      host_.present(screen());
      host_.poll_keys(keyboard_, KeyPoll::Retrace);
    }
  }
  return InputStatus::read(t);
}

void Machine::interrupt(std::uint8_t number, Registers& r) {
  if (number == VideoInterrupt && r.ah() == 0x00) set_video_mode(r.al());
  if (number == KeyboardInterrupt) keyboard_service(r);
}

void Machine::exit(int status) {
  host_.exit();
  std::exit(status);
}

// Interrupt 10h, AH = 00h (video_bios.h).
void Machine::set_video_mode(std::uint8_t mode) {
  bool clear = !(mode & ModeKeepMemoryBit);
  mode &= ~ModeKeepMemoryBit;
  if (mode != Mode320x200x256 && mode != ModeText80x25) return;
  video_mode_ = mode;
  // Mode 93h becomes 13h here: the mode is recorded, but memory and palette stay as they were.
  if (!clear) return;
  if (mode == Mode320x200x256) {
    frame_buffer_.clear();
    auto palette = default_vga_palette();
    for (int i = 0; i < VgaDac::Entries; ++i) dac_.set_entry(i, palette[i]);
  } else {
    for (int i = 0; i < TextPageBytes; i += 2) {
      poke(TextSegment, std::uint16_t(i), ' ');
      poke(TextSegment, std::uint16_t(i + 1), TextBlankAttribute);
    }
    auto palette = ega_palette();
    for (std::size_t i = 0; i < palette.size(); ++i) dac_.set_entry(int(i), palette[i]);
  }
}

// Interrupt 16h (keyboard_buffer.h): AH = 01h the key test, AH = 00h the
// key read.
void Machine::keyboard_service(Registers& r) {
  if (r.ah() == KeyTestService) {
    host_.poll_keys(keyboard_, KeyPoll::KeyTest);
    auto key = keyboard_.peek();
    // Tests presence, not value: the Ctrl+Break word 0000h still clears ZF.
    r.zero_flag = !key;
    if (key) r.ax = *key;
  } else if (r.ah() == KeyReadService) {
    host_.poll_keys(keyboard_, KeyPoll::KeyRead);
    while (keyboard_.empty()) {
      // Nothing waits: look again at the next refresh.
      host_.sleep_until_ns(host_.now_ns() + InputStatus::FramePeriodNs);
      host_.poll_keys(keyboard_, KeyPoll::KeyRead);
    }
    r.ax = *keyboard_.pop();
  }
}

ScreenView Machine::screen() const {
  return {video_mode_, frame_buffer_.screen(), dac_.palette().data(), frame_buffer_.row_writes()};
}

}  // namespace pc
