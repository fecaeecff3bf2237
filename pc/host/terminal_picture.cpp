// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_picture.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "screen_colors.h"

namespace pc {

namespace {

// Upper half, lower half and full block in each character set.
struct Blocks {
  const char *upper, *lower, *full;
};
constexpr Blocks Utf8Blocks{"\xE2\x96\x80", "\xE2\x96\x84", "\xE2\x96\x88"};  // U+2580, U+2584, U+2588
constexpr Blocks Cp437Blocks{"\xDF", "\xDC", "\xDB"};

// The six levels of each primary in the 256-colour cube.
constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The VGA text colours in ANSI order: black, red, green, brown, blue,
// magenta, cyan, light grey, then the bright ones.
constexpr std::uint32_t TextColors[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int square(int v) { return v * v; }

// Squared, as comparing needs no root; the largest value, 3 * 255 * 255 = 195075, fits an int with
// ease.
int distance(std::uint32_t a, std::uint32_t b) {
  return square(red_of(a) - red_of(b)) + square(green_of(a) - green_of(b)) + square(blue_of(a) - blue_of(b));
}

// A null `a`, as from an unset variable, matches nothing; `b` must not be null.
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

void append_number(std::string& out, std::uint32_t v) {
  // Ten digits hold any 32-bit value. to_chars writes no closing zero, so the length comes from
  // its end pointer.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, std::size_t(end - digits));
}

}  // namespace

// COLORTERM can raise the entry's count of colours to direct colour, and a UTF-8 locale overrules
// its cp437_blocks. With no entry, eight colours are assumed and no erase is relied on, so margins
// are made of spaces.
TerminalKind terminal_kind_for(const TerminfoEntry* entry, const char* colorterm, const char* codeset) {
  TerminalKind kind;
  int colors = entry ? entry->colors : 8;
  if (is(colorterm, "truecolor") || is(colorterm, "24bit") || colors >= (1 << 24)) {
    kind.colors = TerminalColors::Direct;
  } else if (colors >= 256) {
    kind.colors = TerminalColors::Palette256;
  } else if (colors >= 16) {
    kind.colors = TerminalColors::Palette16;
  } else {
    kind.colors = TerminalColors::Palette8;
  }
  // set_colors() spells out direct colours itself; for the other kinds it indexes these strings by
  // colour number, if there are any.
  if (entry && kind.colors != TerminalColors::Direct) {
    kind.foreground = entry->foreground;
    kind.background = entry->background;
  }
  if (is(codeset, "UTF-8")) kind.charset = TerminalCharset::Utf8;
  else if (is(codeset, "CP437") || is(codeset, "IBM437") || (entry && entry->cp437_blocks))
    kind.charset = TerminalCharset::Cp437;
  else kind.charset = TerminalCharset::Plain;
  kind.erase_fills = entry && entry->erase_fills;
  kind.erase_cells = entry && entry->erase_cells;
  return kind;
}

TerminalKind door_kind() {
  TerminalKind kind;
  kind.colors = TerminalColors::Bbs16;
  kind.charset = TerminalCharset::Cp437;
  kind.erase_fills = true;   // ANSI.SYS and the BBS programs after it erase in the colours set
  kind.erase_cells = false;  // but know no "erase n cells"
  // A character in the bottom right corner can make the terminal wrap and scroll, so draw() and
  // paint_margin() write none there.
  kind.spare_last_cell = true;
  return kind;
}

std::unique_ptr<TerminalDrawing> make_half_block_drawing(const TerminalSetting& setting, std::string& error) {
  // TERM, COLORTERM and the locale describe this process's side, not the caller's, so a door gets
  // a fixed kind.
  if (setting.door) return std::make_unique<TerminalPicture>(door_kind());
  const TerminfoEntry* entry = setting.terminfo;
  if (entry && entry->colors < 8) {
    const char* term = std::getenv("TERM");
    error = std::string("the terminal type '") + (term ? term : "") + "' has no colours";
    return nullptr;
  }
  // nl_langinfo() answers for the locale set with setlocale(), which must have been called for the
  // user's character set to be seen here.
  return std::make_unique<TerminalPicture>(terminal_kind_for(entry, std::getenv("COLORTERM"), nl_langinfo(CODESET)));
}

// The squared distances of the primaries add up, so the nearest level of each gives the nearest
// cube colour. The nearest grey replaces it only when strictly nearer. 0xAA5500 takes levels 3, 1
// and 0, hence 16 + 108 + 6 = 130. Results start at 16.
int nearest_xterm_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  auto nearest_level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(CubeLevels[i] - v) < std::abs(CubeLevels[best] - v)) best = i;
    return best;
  };
  int r = nearest_level(red), g = nearest_level(green), b = nearest_level(blue);
  int cube = 16 + 36 * r + 6 * g + b;
  int cube_distance =
      square(CubeLevels[r] - red) + square(CubeLevels[g] - green) + square(CubeLevels[b] - blue);
  // The grey ramp: 232..255 are 8, 18, ..., 238.
  int mean = (red + green + blue) / 3;
  // Adding 5 rounds to the nearest step. For 0x555555 the mean 85 gives k = 8 and grey 88, at
  // distance 27 against the cube's 300, so the result is 240.
  int k = std::clamp((mean - 8 + 5) / 10, 0, 23);
  int grey = 8 + 10 * k;
  int grey_distance = square(grey - red) + square(grey - green) + square(grey - blue);
  return grey_distance < cube_distance ? 232 + k : cube;
}

std::uint32_t text_color_rgb(int i) { return TextColors[i & 15]; }

// Tries the first `n` of the 16 colours, so 8 keeps to the dark ones; `n` must not exceed 16. A
// tie goes to the lower index.
int nearest_text_color(std::uint32_t rgb, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (distance(rgb, TextColors[i]) < distance(rgb, TextColors[best])) best = i;
  return best;
}

void TerminalPicture::layout(int columns, int rows, CellShape shape) {
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  columns_ = std::min(columns, MaxColumns);
  rows_ = std::min(rows, MaxRows);
  // The picture's cells are centred; an odd column or row left over falls on the right or at the
  // bottom.
  left_ = (columns - columns_) / 2;
  top_ = (rows - rows_) / 2;
  clear_first_ = columns_ < columns || rows_ < rows;
  int units = units_per_cell();
  // A unit is a cell's width across but a fraction of its height, hence the width times units: a
  // cell 16 high and 8 wide, in two units, gives 16 to 16, a square.
  scaler_.layout(columns_, units * rows_, std::max(shape.height, 1), units * std::max(shape.width, 1));
  units_.assign(std::size_t(columns_) * units * rows_, 0);
  // An empty shown_ makes the next draw() send the whole picture, and colours of -1 equal no real
  // one, so the first ones needed are sent.
  shown_.clear();
  fg_ = bg_ = -1;
}

void TerminalPicture::layout(const TerminalSize& size) {
  CellShape shape;
  // Pixel sizes count only if each cell gets at least one pixel; otherwise the default CellShape
  // stays. 720x400 pixels on 80x25 cells give a cell 16 high and 9 wide.
  if (size.columns > 0 && size.rows > 0 && size.width_px >= size.columns && size.height_px >= size.rows)
    shape = {size.height_px / size.rows, size.width_px / size.columns};
  layout(size.columns, size.rows, shape);
}

// Sends only what differs from fg_ and bg_, the colours last set, so a run of cells in the same
// colours costs no colour bytes. With set_fg false the foreground is left as it is, for cells that
// show background alone.
void TerminalPicture::set_colors(std::uint32_t fg, bool set_fg, std::uint32_t bg, std::string& out) {
  bool fg_differs = set_fg && fg_ != fg, bg_differs = bg_ != bg;
  if (!fg_differs && !bg_differs) return;
  TerminalColors colors = kind_.colors;
  if (colors != TerminalColors::Direct && colors != TerminalColors::Bbs16 && !kind_.foreground.empty()) {
    if (fg_differs) out += kind_.foreground[fg];
    if (bg_differs) out += kind_.background[bg];
  } else {
    out += "\x1b[";
    bool first = true;
    auto add = [&](std::uint32_t v) {
      if (!first) out += ';';
      first = false;
      append_number(out, v);
    };
    auto add_color = [&](bool background, std::uint32_t c) {
      std::uint32_t base = background ? 40 : 30;
      switch (colors) {
        case TerminalColors::Direct:
          add(base + 8);
          add(2), add(c >> 16), add((c >> 8) & 0xFF), add(c & 0xFF);
          break;
        case TerminalColors::Palette256:
          add(base + 8);
          add(5), add(c);
          break;
        default:  // 8 or 16 colours, ANSI-BBS
          // With 16 colours the bright ones have codes of their own: foreground 12 is 30 + 60 + 12
          // - 8 = 94. ANSI-BBS sends 34 for it and leaves the brightness to bold.
          add(c < 8 || colors == TerminalColors::Bbs16 ? base + c % 8 : base + 60 + c - 8);
          break;
      }
    };
    if (colors == TerminalColors::Bbs16 && fg_differs) {
      // Bold is the bright half of the foreground; only a reset ends it.
      bool bold = fg >= 8, was_bold = fg_ >= 8;
      if (was_bold && !bold) {
        // The reset drops the background too, so that is sent again: going from 14 on 1 to 7 on 1
        // gives ESC[0;37;41m.
        add(0);
        bg_differs = true;
      } else if (bold && !was_bold) {
        add(1);
      }
    }
    if (fg_differs) add_color(false, fg);
    if (bg_differs) add_color(true, bg);
    out += 'm';
  }
  if (fg_differs) fg_ = fg;
  if (bg_differs) bg_ = bg;
}

// Moves right by a count when the cursor is known to be on this row at or left of `x`, and sends
// nothing if it is there already. Otherwise the address is absolute, counted from 1 and shifted by
// the centring.
void TerminalPicture::move_to(int x, int y, std::string& out) {
  if (cursor_y_ == y && cursor_x_ >= 0 && cursor_x_ <= x) {
    if (x > cursor_x_) {
      out += "\x1b[";
      if (x - cursor_x_ > 1) append_number(out, std::uint32_t(x - cursor_x_));
      out += 'C';
    }
  } else {
    out += "\x1b[";
    append_number(out, std::uint32_t(top_ + y + 1));
    out += ';';
    append_number(out, std::uint32_t(left_ + x + 1));
    out += 'H';
  }
  cursor_x_ = x;
  cursor_y_ = y;
}

// Writes one cell at the cursor, whose new place the caller must record. On a BBS terminal a
// background can only be one of the dark colours 0 to 7, and that decides which half becomes the
// foreground.
void TerminalPicture::send_cell(Cell cell, std::string& out) {
  if (cell.text) {
    if (kind_.colors == TerminalColors::Bbs16) cell = {cell.upper & 15, cell.lower >> 4, cell.text};
    set_colors(cell.upper, true, cell.lower, out);
    out += cell.text;
    return;
  }
  const Blocks& blocks = kind_.charset == TerminalCharset::Cp437 ? Cp437Blocks : Utf8Blocks;
  const char* glyph = " ";
  const Cell meant = cell;  // as a BBS cell: each colour with its dark one above bit 4
  if (kind_.colors == TerminalColors::Bbs16) cell = {cell.upper & 15, cell.lower & 15};
  if (kind_.charset == TerminalCharset::Plain || cell.upper == cell.lower) {
    if (kind_.colors == TerminalColors::Bbs16 && cell.lower >= 8) {
      // The full block hides the background, so the one already set is kept and costs no bytes.
      set_colors(cell.lower, true, bg_ >= 0 ? std::uint32_t(bg_) : 0, out);
      glyph = blocks.full;  // a bright colour can only be a foreground
    } else {
      set_colors(0, false, cell.lower, out);
    }
  } else if (kind_.colors != TerminalColors::Bbs16 || cell.lower < 8) {
    set_colors(cell.upper, true, cell.lower, out);
    glyph = blocks.upper;
  } else if (cell.upper < 8) {
    // Only the lower colour is bright, so it becomes the foreground and the glyph is turned over.
    set_colors(cell.lower, true, cell.upper, out);
    glyph = blocks.lower;
  } else {
    // Two bright colours, one of which has to be a background: the upper
    // or lower half in its nearest dark colour, or the cell in one colour,
    // whichever is nearest to the two.
    std::uint32_t up = cell.upper, low = cell.lower, up_dark = meant.upper >> 4, low_dark = meant.lower >> 4;
    auto cost = [](std::uint32_t shown, std::uint32_t meant) { return distance(text_color_rgb(int(shown)), text_color_rgb(int(meant))); };
    int lower_dark = cost(low_dark, low), upper_dark = cost(up_dark, up), one = cost(up, low);
    // White 15 over bright red 9: showing 9 as 3 costs 14450, 15 as 7 costs 21675, one colour
    // 57800, so the upper half is drawn in 15 on 3.
    if (lower_dark <= upper_dark && lower_dark <= one) {
      set_colors(up, true, low_dark, out);
      glyph = blocks.upper;
    } else if (upper_dark <= one) {
      set_colors(low, true, up_dark, out);
      glyph = blocks.lower;
    } else {
      set_colors(up, true, bg_ >= 0 ? std::uint32_t(bg_) : 0, out);
      glyph = blocks.full;
    }
  }
  out += glyph;
}

void TerminalPicture::paint_margin(int y, int from, int to, std::string& out) {
  if (from >= to) return;
  // The colour comes before the erase, which fills with the background then set.
  set_colors(0, false, border_, out);
  move_to(from, y, out);
  bool to_line_end = to == columns_;
  if (to_line_end && kind_.erase_fills) {
    // Neither this erase nor ESC[nX moves the cursor, so the position move_to() recorded still
    // holds.
    out += "\x1b[K";
  } else if (kind_.erase_fills && kind_.erase_cells) {
    out += "\x1b[";
    append_number(out, std::uint32_t(to - from));
    out += 'X';
  } else {
    if (kind_.spare_last_cell && to_line_end && y == rows_ - 1) --to;
    out.append(std::size_t(std::max(to - from, 0)), ' ');
    cursor_x_ = to < columns_ ? to : -1;  // after the last column the cursor waits to wrap
  }
}

bool TerminalPicture::draws_as_text(int rows) const {
  // h * rows / Height is how many units high the band comes out; multiplied out, the comparison
  // with 16 loses nothing to rounding.
  return kind_.colors == TerminalColors::Bbs16 || scaler_.picture().h * rows < 16 * FrameBuffer::Height;
}

// Works in three passes: scale the screen into units_ and mark the cell rows touched, send the
// cells in them that differ from shown_, then paint the margins beside what was sent. layout()
// must have been called before.
void TerminalPicture::draw(const ScreenView& screen, std::string& out, const TextBand* band) {
  RgbTable rgb = screen_rgb(screen);
  std::uint32_t colors[VgaDac::Entries];
  auto map = [this](std::uint32_t c) -> std::uint32_t {
    switch (kind_.colors) {
      case TerminalColors::Direct: return c;
      case TerminalColors::Palette256: return std::uint32_t(nearest_xterm_color(red_of(c), green_of(c), blue_of(c)));
      case TerminalColors::Palette8: return std::uint32_t(nearest_text_color(c, 8));
      case TerminalColors::Bbs16:  // the colour, and its nearest dark one for a background
        // 0xFF5555 is colour 9 and its nearest dark one is 3, so it becomes 0x39; send_cell()
        // takes the two apart.
        return std::uint32_t(nearest_text_color(c, 16)) | std::uint32_t(nearest_text_color(c, 8)) << 4;
      default: return std::uint32_t(nearest_text_color(c, 16));
    }
  };
  // Mapping the palette once spares a nearest-colour search for each pixel.
  for (std::size_t i = 0; i < rgb.size(); ++i) colors[i] = map(rgb[i]);
  border_ = map(0);
  const int units = units_per_cell();
  row_changed_.assign(std::size_t(rows_), false);
  for (const PictureScaler::Band& band :
       scaler_.draw<std::uint32_t>(screen.pixels, colors, border_, units_.data(), columns_ * 4))
    for (int y = band.y / units; y <= (band.y + band.h - 1) / units; ++y) row_changed_[std::size_t(y)] = true;

  const std::size_t start = out.size();
  // Has to be read before shown_ is filled below.
  bool all = shown_.empty();
  if (all && clear_first_) {
    out += "\x1b[0m\x1b[2J";
    fg_ = bg_ = -1;
  }
  const PictureRect& pic = scaler_.picture();
  // The end is rounded up so that a row only partly covered belongs to the picture: 4 units from
  // unit 3, at two a cell, are rows 1 to 3.
  const int first_row = pic.y / units, end_row = pic.h > 0 ? (pic.y + pic.h + units - 1) / units : first_row;
  const int first_column = pic.x, end_column = pic.w > 0 ? pic.x + pic.w : pic.x;
  if (all) shown_.assign(std::size_t(columns_) * rows_, Cell{});
  // The band's cell rows: those of a unit that shows one of its screen
  // rows; the text in the middle one.
  int band_first = 0, band_end = 0, text_row = -1;
  if (band && band->rows > 0 && pic.h > 0 && draws_as_text(band->rows)) {
    // An empty range to start with; it stays empty if no unit shows a row of the band.
    band_first = rows_;
    for (int u = pic.y; u < pic.y + pic.h; ++u) {
      int r = (u - pic.y) * FrameBuffer::Height / pic.h;
      if (r >= band->top && r < band->top + band->rows) {
        band_first = std::min(band_first, u / units);
        band_end = u / units + 1;
      }
    }
    // Of an even number of rows this takes the upper middle one: for rows 10 to 13, 10 + 3 / 2 =
    // 11.
    if (band_first < band_end) text_row = band_first + (band_end - band_first - 1) / 2;
    // The text can change while the pixels do not, so these rows are compared each time.
    for (int y = band_first; y < band_end; ++y) row_changed_[std::size_t(y)] = true;
  }
  std::vector<bool> row_sent(std::size_t(rows_), all);
  cursor_x_ = cursor_y_ = -1;  // unknown at the start of a picture
  for (int y = first_row; y < end_row; ++y) {
    if (!all && !row_changed_[std::size_t(y)]) continue;
    const std::uint32_t* upper = units_.data() + std::size_t(units * y) * columns_;
    // With one unit a cell this is the same row as `upper`, and both halves get one colour.
    const std::uint32_t* lower = upper + (units - 1) * columns_;
    for (int x = first_column; x < end_column; ++x) {
      std::size_t i = std::size_t(y) * columns_ + x;
      Cell cell{upper[x], lower[x]};
      if (y >= band_first && y < band_end) {
        std::size_t at = std::size_t(x - first_column);
        char c = y == text_row && at < band->text.size() ? band->text[at] : ' ';
        // A space becomes a cell without text, so send_cell() needs no foreground for it.
        cell = c == ' ' ? Cell{colors[0], colors[0]} : Cell{colors[band->color], colors[0], c};
      }
      if (!all && shown_[i] == cell) continue;
      shown_[i] = cell;
      // Already noted in shown_, so the unsent corner does not turn up as a difference in later
      // pictures.
      if (kind_.spare_last_cell && y == rows_ - 1 && x == columns_ - 1) continue;
      move_to(x, y, out);
      send_cell(cell, out);
      row_sent[std::size_t(y)] = true;
      // After the last column the cursor waits to wrap: place it afresh.
      cursor_x_ = x + 1 < columns_ ? x + 1 : -1;
    }
  }
  // The margin beside every row sent, and the margin rows next to them.
  for (int y = 0; y < rows_; ++y) {
    bool picture_row = y >= first_row && y < end_row && first_column < end_column;
    bool next_to_sent = (y + 1 < rows_ && row_sent[std::size_t(y + 1)]) || (y > 0 && row_sent[std::size_t(y - 1)]);
    if (picture_row && row_sent[std::size_t(y)]) {
      paint_margin(y, 0, first_column, out);
      paint_margin(y, end_column, columns_, out);
    } else if (!picture_row && (all || next_to_sent)) {
      paint_margin(y, 0, columns_, out);
    }
  }
  // An unchanged picture adds no bytes at all, not even the cursor's move.
  if (out.size() > start) {
    out += "\x1b[";
    if (top_ > 0 || left_ > 0) {
      append_number(out, std::uint32_t(top_ + 1));
      out += ';';
      append_number(out, std::uint32_t(left_ + 1));
    }
    out += 'H';  // the cursor parked at the top left of the picture's cells
  }
}

}  // namespace pc
