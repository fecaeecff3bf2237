// SPDX-License-Identifier: GPL-2.0-or-later
// The mode 13h screen as sixel graphics, for a terminal that draws them
// (a VT340, xterm -ti vt340, mlterm, foot): every screen pixel one pixel
// of the terminal's. The drawing "sixel" of terminal_drawing.h's table
// (advert-term --sixel), refused for a door.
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

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "frame_buffer.h"
#include "screen_colors.h"
#include "terminal_drawing.h"

namespace pc {

namespace {

constexpr int Width = FrameBuffer::Width, Height = FrameBuffer::Height;
constexpr int BandRows = 6;  // a sixel's pixels
constexpr char SixelBase = 0x3F;
// Runs of a sixel this long or longer are sent as "!Pn ch".
constexpr int ShortestRepeat = 4;

void append_number(std::string& out, int v) {
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, std::size_t(end - digits));
}

int square(int v) { return v * v; }

int distance(std::uint32_t a, std::uint32_t b) {
  return square(red_of(a) - red_of(b)) + square(green_of(a) - green_of(b)) + square(blue_of(a) - blue_of(b));
}

// An 8-bit channel in percent, rounded.
int percent(std::uint8_t v) { return (v * 100 + 127) / 255; }

void append_run(std::string& out, char sixel, int count) {
  if (count >= ShortestRepeat) {
    out += '!';
    append_number(out, count);
    out += sixel;
  } else {
    out.append(std::size_t(count), sixel);
  }
}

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

void SixelPicture::layout(const TerminalSize& size) {
  size_ = size;
  shown_.clear();
}

void SixelPicture::draw(const ScreenView& screen, std::string& out) {
  // The register of each palette entry on the screen, one a colour.
  RgbTable rgb = screen_rgb(screen);
  std::uint32_t colors[Registers];
  int registers = 0;
  int register_of[VgaDac::Entries];
  std::fill(std::begin(register_of), std::end(register_of), -1);
  for (int i = 0; i < Width * Height; ++i) {
    std::uint8_t index = screen.pixels[i];
    if (register_of[index] >= 0) continue;
    std::uint32_t c = rgb[index];
    int r = int(std::find(colors, colors + registers, c) - colors);
    if (r == registers && registers < Registers) {
      colors[registers++] = c;
    } else if (r == registers) {
      r = int(std::min_element(colors, colors + registers, [c](std::uint32_t a, std::uint32_t b) {
                return distance(a, c) < distance(b, c);
              }) - colors);
    }
    register_of[index] = r;
  }

  std::string image = "\x1bP0;1q\"1;1;";
  append_number(image, Width);
  image += ';';
  append_number(image, Height);
  for (int r = 0; r < registers; ++r) {
    image += '#';
    append_number(image, r);
    image += ";2;";
    append_number(image, percent(red_of(colors[r])));
    image += ';';
    append_number(image, percent(green_of(colors[r])));
    image += ';';
    append_number(image, percent(blue_of(colors[r])));
  }
  std::uint8_t band[BandRows][Width];  // the register of each pixel of a band
  for (int top = 0; top < Height; top += BandRows) {
    const int rows = std::min(BandRows, Height - top);
    unsigned used = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < Width; ++x) {
        band[y][x] = std::uint8_t(register_of[screen.pixels[(top + y) * Width + x]]);
        used |= 1u << band[y][x];
      }
    if (top > 0) image += '-';
    bool first = true;
    for (int r = 0; r < registers; ++r) {
      if (!(used & (1u << r))) continue;
      if (!first) image += '$';
      first = false;
      image += '#';
      append_number(image, r);
      char run = 0;
      int count = 0, blanks = 0;  // blanks: empty sixels not yet sent
      for (int x = 0; x < Width; ++x) {
        int bits = 0;
        for (int y = 0; y < rows; ++y) bits |= (band[y][x] == r) << y;
        char sixel = char(SixelBase + bits);
        if (sixel == run) {
          ++count;
          continue;
        }
        if (count > 0) {
          if (run == SixelBase) {
            blanks += count;
          } else {
            append_run(image, SixelBase, blanks);
            blanks = 0;
            append_run(image, run, count);
          }
        }
        run = sixel;
        count = 1;
      }
      if (run != SixelBase) {  // empty sixels at the end of a line are left out
        append_run(image, SixelBase, blanks);
        append_run(image, run, count);
      }
    }
  }
  image += "\x1b\\";
  if (image == shown_) return;

  if (shown_.empty()) out += "\x1b[0;40m\x1b[2J";  // black around the image
  int column = 0, row = 0;
  if (size_.columns > 0 && size_.rows > 0 && size_.width_px >= size_.columns && size_.height_px >= size_.rows) {
    int cell_w = size_.width_px / size_.columns, cell_h = size_.height_px / size_.rows;
    int image_rows = (Height + cell_h - 1) / cell_h;
    column = std::max(size_.width_px - Width, 0) / 2 / cell_w;
    row = std::clamp(std::max(size_.height_px - Height, 0) / 2 / cell_h, 0, std::max(size_.rows - 1 - image_rows, 0));
  }
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
  out += image;
  out += "\x1b[H";
  shown_ = std::move(image);
}

std::unique_ptr<TerminalDrawing> make_sixel_drawing(const TerminalSetting& setting, std::string& error) {
  if (setting.door) {
    error = "sixel graphics are for a terminal, not a door";
    return nullptr;
  }
  return std::make_unique<SixelPicture>();
}

[[maybe_unused]] const bool Added = add_terminal_drawing(
    {"sixel", "draws it in sixel graphics at 320x200 (a VT340, xterm -ti vt340)", false, make_sixel_drawing});

}  // namespace

}  // namespace pc
