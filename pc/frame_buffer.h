// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA display memory window at segment A000h, 64 KiB.
//
// In mode 13h (320x200, 256 colours) the first 64,000 bytes are the
// screen, one palette index per pixel, row after row: pixel (x, y) is at
// offset y * 320 + x. Each screen row counts the writes to it, so that a
// host can pass over the rows nobody wrote since it last looked.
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
  void write(std::uint16_t offset, std::uint8_t value) {
    bytes_[offset] = value;
    if (offset < ScreenBytes) ++row_writes_[offset / Width];
  }
  void clear() {
    bytes_.fill(0);
    for (auto& n : row_writes_) ++n;
  }
  std::uint8_t pixel(int x, int y) const { return bytes_[y * Width + x]; }
  /// The 64,000 screen bytes of mode 13h.
  const std::uint8_t* screen() const { return bytes_.data(); }
  /// For each screen row, a count that changes whenever the row is
  /// written (it wraps round; only a change means anything).
  const std::uint32_t* row_writes() const { return row_writes_.data(); }

 private:
  std::array<std::uint8_t, 0x10000> bytes_{};
  std::array<std::uint32_t, Height> row_writes_{};
};

}  // namespace pc
