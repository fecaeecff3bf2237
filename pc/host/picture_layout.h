// Where the 320x200 picture goes on an output of some size: shown at 4:3
// as a VGA monitor showed it (pixels taller than wide), as large as fits,
// centred, the rest of the output black. Output units are square (window
// pixels; in a terminal, half cells).
#pragma once

namespace pc {

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};

/// The largest 4:3 rectangle that fits `out_w` x `out_h`, centred.
constexpr PictureRect FitPicture(int out_w, int out_h) {
  int w = out_w, h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

/// The first of `out` output units that shows source unit `s` of `in`
/// under nearest-neighbour scaling, where output unit o shows source unit
/// o * in / out; FirstOutputOf(in, in, out) is `out`.
constexpr int FirstOutputOf(int s, int in, int out) { return (s * out + in - 1) / in; }

}  // namespace pc
