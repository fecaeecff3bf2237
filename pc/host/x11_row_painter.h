// SPDX-License-Identifier: GPL-2.0-or-later
// The picture painted by the X server from rectangles, for the SDL window
// host on an X display: this program writes no window pixels at all.
//
//   rows      each screen row that changed (picture_scaler.h's
//             changed_rows) is sent as rectangles of the window rows that
//             show it, for the server to fill: a row of one palette entry
//             in its colour; any other row first whole in the entry of
//             its most runs, then its runs of the other entries over it.
//             The rectangles of one colour go in one request: a picture is
//             a few kilobytes of requests
//   display   a TrueColor (or DirectColor) window, of any depth: pixel
//             values are sent, not pixels; for any other (a palette),
//             open() gives nullptr and the host draws into SDL's window
//             surface instead
//   redraw    after invalidate() or a new window size the next present()
//             paints the whole window, borders black
#pragma once

#include <cstdint>
#include <memory>

#include "picture_scaler.h"

typedef struct _XDisplay Display;

namespace pc {

class X11RowPainter {
 public:
  /// A painter for `window` on `display`, or nullptr when its colours are
  /// not channels at fixed places.
  static std::unique_ptr<X11RowPainter> open(Display* display, unsigned long window);
  ~X11RowPainter();
  X11RowPainter(const X11RowPainter&) = delete;
  X11RowPainter& operator=(const X11RowPainter&) = delete;

  /// The window pixel of an 8-bit-per-channel colour.
  std::uint32_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  /// Paints `screen` (320x200 palette indices; `row_writes` as in
  /// ScreenView) with `colors` (the window pixel of each entry) into the
  /// window, now `width` x `height`.
  void present(const std::uint8_t* screen, const std::uint32_t* row_writes, const std::uint32_t* colors,
               int width, int height);
  /// The next present() paints everything.
  void invalidate() { scaler_.invalidate(); }

 private:
  struct X;
  explicit X11RowPainter(std::unique_ptr<X> x);

  std::unique_ptr<X> x_;
  PictureScaler scaler_;
};

}  // namespace pc
