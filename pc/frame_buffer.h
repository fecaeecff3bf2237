// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA display memory window at segment A000h, 64 KiB.
//
// In mode 13h (320x200, 256 colours) the first 64,000 bytes are the
// screen, one palette index per pixel, row after row: pixel (x, y) is at
// offset y * 320 + x.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class FrameBuffer {
 public:
  static constexpr std::uint16_t Segment = 0xA000;
  static constexpr int Width = 320;
  static constexpr int Height = 200;
  static constexpr int ScreenBytes = Width * Height;

  std::uint8_t read(std::uint16_t offset) const { return bytes_[offset]; }
  void write(std::uint16_t offset, std::uint8_t value) { bytes_[offset] = value; }
  void clear() { bytes_.fill(0); }
  std::uint8_t pixel(int x, int y) const { return bytes_[y * Width + x]; }
  /// The 64,000 screen bytes of mode 13h.
  const std::uint8_t* screen() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, 0x10000> bytes_{};
};

}  // namespace pc
