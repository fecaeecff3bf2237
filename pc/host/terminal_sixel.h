// SPDX-License-Identifier: GPL-2.0-or-later
// The mode 13h screen as sixel graphics, for a terminal that draws them
// (a VT340, xterm -ti vt340, mlterm, foot): every screen pixel one pixel
// of the terminal's.
//
// The format, from the VT330/VT340 Programmer Reference Manual, Volume 2:
// Graphics Programming, chapter 14 "Sixel Graphics" (Digital, EK-VT3XX-GP;
// vt100.net/docs/vt3xx-gp/chapter14.html), and xterm's "Control
// Sequences" (ctlseqs, "Sixel Graphics"):
//
//   ESC P 0;1 q      the device control string (DCS) of a sixel image:
//                    P2 = 1, pixels whose bits are 0 are left as they are
//   " 1;1;320;200    raster attributes: pixel aspect ratio Pan/Pad = 1:1,
//                    320 x 200 pixels. The terminal rounds Pan/Pad to a
//                    whole number, so the 6:5 that would show 4:3 is 1:1:
//                    the picture shows at 16:10, unscaled.
//   # Pc;2;R;G;B     colour register Pc (0..15: a VT340 has 16) defined as
//                    red, green, blue in percent (0..100); every register
//                    an image uses is defined in that image
//   # Pc             the colour drawn with from here
//   0x3F + bits      a sixel: six pixels one above the other, bit 0 the
//                    top one, in the colour drawn with
//   ! Pn ch          the sixel ch, Pn times
//   $                back to the left edge of this band of six rows
//   -                the left edge of the next band
//   ESC \            the string terminator (ST)
//
//   place     centred where the terminal reports its size in pixels
//             (TIOCGWINSZ), and ending a row above its bottom so that the
//             terminal need not scroll; else at the top left. The screen
//             around it is cleared in black once after layout()
//   colours   the palette as 8-bit RGB (screen_colors.h), one register a
//             colour; a screen of more than 16 colours draws the others
//             in the nearest register (the advert's frames hold 10 at
//             most)
//   updates   the whole image, unless the terminal shows it already; the
//             cursor parked at the top left after it
#pragma once

#include <cstdint>
#include <string>

#include "terminal_drawing.h"

namespace pc {

class SixelPicture : public TerminalDrawing {
 public:
  /// The colour registers an image uses at the most: a VT340's.
  static constexpr int Registers = 16;

  void layout(const TerminalSize& size) override;
  void draw(const ScreenView& screen, std::string& out) override;

 private:
  TerminalSize size_;
  std::string shown_;  // the image the terminal shows; empty: none
};

/// The sixel drawing, for a terminal (refused for a door).
std::unique_ptr<TerminalDrawing> make_sixel_drawing(const TerminalSetting& setting, std::string& error);

}  // namespace pc
