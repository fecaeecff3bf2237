// SPDX-License-Identifier: GPL-2.0-or-later
// The mode 13h screen scaled into a window's pixels, redrawing only what
// changed since the last picture.
//
//   layout    fit_picture: 4:3, centred, black borders; nearest neighbour,
//             output pixel (x, y) of the picture shows screen pixel
//             (x * 320 / w, y * 200 / h)
//   colours   a table of 256 window pixel values, one per palette entry,
//             made by the caller once per picture
//   redraw    a screen row is drawn again only when its bytes changed or
//             a palette entry it shows changed colour: most of the ramp
//             rows each show one entry and stay as they are between bar
//             moves. A row of one entry is a single fill; other rows are
//             filled run by run of equal bytes, then copied to the window
//             rows below that show the same screen row. With the
//             machine's count of writes to each row, a row nobody wrote is
//             not compared at all.
//
//   rows      for an output that draws rectangles itself (a display
//             server): changed_rows() names each screen row to draw again
//             and the window rows that show it, runs() its runs of equal
//             bytes as window columns; the drawing is the output's
//
// After layout() or invalidate() the next draw() paints the whole output,
// borders included, so no earlier content can show through.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "frame_buffer.h"
#include "picture_layout.h"
#include "vga_dac.h"

namespace pc {

class PictureScaler {
 public:
  /// Output rows y .. y + h - 1 that a draw() wrote.
  struct Band {
    int y, h;
    bool operator==(const Band&) const = default;
  };

  /// A screen row that changed_rows() found changed: it shows in output
  /// rows y .. y + h - 1, all in palette entry `entry` when `one_entry`.
  struct Row {
    int sy, y, h;
    bool one_entry;
    std::uint8_t entry;
    bool operator==(const Row&) const = default;
  };
  /// Bytes of one value along a screen row, as output columns x .. x + w - 1.
  struct Run {
    int x, w;
    std::uint8_t entry;
    bool operator==(const Run&) const = default;
  };

  /// Lays the picture out on an output of `width` x `height` pixels, each
  /// `unit_h` high and `unit_w` wide (square by default).
  void layout(int width, int height, int unit_h = 1, int unit_w = 1);
  /// The next draw() paints everything.
  void invalidate() { full_ = true; }
  const PictureRect& picture() const { return picture_; }
  /// True when the next draw() paints the whole output, borders included;
  /// its bands then span the output's full width, else the picture's.
  bool full() const { return full_; }

  /// Draws `screen` (320x200 palette indices) with `colors` (the window
  /// pixel of each entry) into `pixels`, rows `pitch` bytes apart, Pixel
  /// being std::uint16_t or std::uint32_t; `black` is the border pixel.
  /// `row_writes` (ScreenView::row_writes), where given, tells which rows
  /// may hold new bytes. Returns the bands written, top to bottom, none
  /// when nothing changed.
  template <typename Pixel>
  const std::vector<Band>& draw(const std::uint8_t* screen, const std::uint32_t* colors,
                                std::uint32_t black, void* pixels, int pitch,
                                const std::uint32_t* row_writes = nullptr);

  /// Like draw(), for an output that draws rectangles itself: which
  /// screen rows changed (every row after layout() or invalidate()),
  /// top to bottom. Nothing is drawn: the borders are the caller's too.
  const std::vector<Row>& changed_rows(const std::uint8_t* screen, const std::uint32_t* colors,
                                       const std::uint32_t* row_writes = nullptr);
  /// Screen row `sy`'s runs of equal bytes, left to right, in output
  /// columns (none of no width), into `out`. Returns the row's ground:
  /// the entry of the most runs, the first of them at a tie, so that an
  /// output can fill the row in it and draw only the other runs over it.
  std::uint8_t runs(const std::uint8_t* screen, int sy, std::vector<Run>& out) const;

 private:
  void take_colors(const std::uint32_t* colors, bool full);
  bool row_changed(int sy, const std::uint8_t* src, bool full, const std::uint32_t* row_writes);

  // What the scaler knows of a screen row as last drawn.
  struct RowState {
    std::uint32_t writes = 0;  // the machine's count when last seen
    bool one_entry = false;    // every pixel shows `entry`
    std::uint8_t entry = 0;
  };
  template <typename Pixel>
  void draw_row(int sy, const std::uint8_t* src, const std::uint32_t* colors, std::uint8_t* base,
               int pitch) const;

  int width_ = 0, height_ = 0;
  PictureRect picture_;
  bool full_ = true;
  std::vector<int> column_start_;  // 321 entries: first picture column of screen column sx
  std::vector<int> row_start_;     // 201 entries: first picture row of screen row sy
  std::vector<std::uint8_t> last_screen_ = std::vector<std::uint8_t>(FrameBuffer::ScreenBytes);
  std::vector<RowState> row_state_ = std::vector<RowState>(FrameBuffer::Height);
  // The palette entries each row shows, apart: a row of one entry needs
  // only its RowState.
  std::vector<std::bitset<VgaDac::Entries>> row_entries_ =
      std::vector<std::bitset<VgaDac::Entries>>(FrameBuffer::Height);
  std::uint32_t last_colors_[VgaDac::Entries] = {};
  std::bitset<VgaDac::Entries> color_changed_;
  std::vector<Band> bands_;
  std::vector<Row> rows_;
};

}  // namespace pc
