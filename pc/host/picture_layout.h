// SPDX-License-Identifier: GPL-2.0-or-later
// Where the 320x200 picture goes on an output of some size: shown at 4:3
// as a VGA monitor showed it (pixels taller than wide), as large as fits,
// centred, the rest of the output black. Output units are window pixels
// (square), or in a terminal half cells or cells, of the cell's shape.
#pragma once

#include <cstdint>

namespace pc {

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};

/// The largest rectangle that shows 4:3 on `out_w` x `out_h` output units
/// each `unit_h` high and `unit_w` wide (square by default), centred.
constexpr PictureRect fit_picture(int out_w, int out_h, int unit_h = 1, int unit_w = 1) {
  std::int64_t w = out_w, h = std::int64_t(out_w) * 3 * unit_w / (std::int64_t(4) * unit_h);
  if (h > out_h) {
    h = out_h;
    w = std::int64_t(out_h) * 4 * unit_h / (std::int64_t(3) * unit_w);
  }
  return {int((out_w - w) / 2), int((out_h - h) / 2), int(w), int(h)};
}

/// The first of `out` output units that shows source unit `s` of `in`
/// under nearest-neighbour scaling, where output unit o shows source unit
/// o * in / out; first_output_of(in, in, out) is `out`.
constexpr int first_output_of(int s, int in, int out) { return (s * out + in - 1) / in; }

}  // namespace pc
