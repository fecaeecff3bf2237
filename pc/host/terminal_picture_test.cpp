// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "frame_buffer.h"
#include "video_bios.h"

namespace pc {
namespace {

// The 256-colour palette: 16..231 the cube of levels 0, 95, 135, 175,
// 215, 255; 232..255 the greys 8, 18, ..., 238.
TEST(NearestXtermColorTest, Table) {
  struct Case {
    std::uint8_t r, g, b;
    int want;
  } cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},  {0, 0, 255, 21},
      {95, 135, 175, 67},   {128, 128, 128, 244}, {8, 8, 8, 232},    {238, 238, 238, 255},
      {252, 252, 0, 226},   // advert's text colour
      {28, 28, 252, 21},    // the darkest bar colour
      {100, 130, 170, 67},  // near a cube colour, not a grey
  };
  for (const Case& c : cases)
    EXPECT_EQ(nearest_xterm_color(c.r, c.g, c.b), c.want) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// The colours and the character set a terminal gets: COLORTERM first,
// then what its terminfo entry declares; half blocks from the locale's
// character set, or code page 437 where the entry's own block is 0xDB.
TEST(TerminalKindForTest, Table) {
  auto entry = [](int colors, bool cp437) {
    TerminfoEntry e;
    e.colors = colors;
    e.cp437_blocks = cp437;
    for (int i = 0; i < std::min(colors, 256); ++i) {
      e.foreground.push_back("F" + std::to_string(i));
      e.background.push_back("B" + std::to_string(i));
    }
    return e;
  };
  TerminfoEntry c8 = entry(8, false), c16 = entry(16, false), c256 = entry(256, false),
                direct = entry(1 << 24, false), ansi = entry(8, true), c88 = entry(88, false);
  struct Case {
    const TerminfoEntry* entry;
    const char *colorterm, *codeset;
    TerminalColors colors;
    TerminalCharset charset;
  } cases[] = {
      {&c256, "truecolor", "UTF-8", TerminalColors::Direct, TerminalCharset::Utf8},
      {&c8, "24bit", "UTF-8", TerminalColors::Direct, TerminalCharset::Utf8},
      {&c256, nullptr, "UTF-8", TerminalColors::Palette256, TerminalCharset::Utf8},
      {&c256, "TRUECOLOR", "UTF-8", TerminalColors::Palette256, TerminalCharset::Utf8},
      {&c256, "yes", "ANSI_X3.4-1968", TerminalColors::Palette256, TerminalCharset::Plain},
      {&direct, nullptr, "UTF-8", TerminalColors::Direct, TerminalCharset::Utf8},
      {&c88, nullptr, "UTF-8", TerminalColors::Palette16, TerminalCharset::Utf8},
      {&c16, nullptr, "UTF-8", TerminalColors::Palette16, TerminalCharset::Utf8},
      {&c8, nullptr, "UTF-8", TerminalColors::Palette8, TerminalCharset::Utf8},
      {&c8, nullptr, "ISO-8859-1", TerminalColors::Palette8, TerminalCharset::Plain},
      {&c8, nullptr, "CP437", TerminalColors::Palette8, TerminalCharset::Cp437},
      {&c8, nullptr, "IBM437", TerminalColors::Palette8, TerminalCharset::Cp437},
      {&ansi, nullptr, "ANSI_X3.4-1968", TerminalColors::Palette8, TerminalCharset::Cp437},
      {&ansi, nullptr, "UTF-8", TerminalColors::Palette8, TerminalCharset::Utf8},
      {nullptr, nullptr, "UTF-8", TerminalColors::Palette8, TerminalCharset::Utf8},  // no entry
      {nullptr, nullptr, nullptr, TerminalColors::Palette8, TerminalCharset::Plain},
  };
  for (const Case& c : cases) {
    TerminalKind k = terminal_kind_for(c.entry, c.colorterm, c.codeset);
    std::string what = std::to_string(c.entry ? c.entry->colors : -1) + " " + (c.colorterm ? c.colorterm : "-") +
                       " " + (c.codeset ? c.codeset : "-");
    EXPECT_EQ(k.colors, c.colors) << what;
    EXPECT_EQ(k.charset, c.charset) << what;
    bool palette = c.colors != TerminalColors::Direct && c.entry;
    EXPECT_EQ(k.foreground.size(), palette ? c.entry->foreground.size() : 0u) << what;
  }
}

// The database itself: Debian's ncurses entries.
TEST(ReadTerminfoTest, EntriesOfTheDatabase) {
  std::optional<TerminfoEntry> xterm = read_terminfo("xterm-256color");
  ASSERT_TRUE(xterm);
  EXPECT_EQ(xterm->enter_alternate, "\x1b[?1049h\x1b[22;0;0t");
  EXPECT_EQ(xterm->colors, 256);
  ASSERT_EQ(xterm->foreground.size(), 256u);
  EXPECT_EQ(xterm->foreground[196], "\x1b[38;5;196m");
  EXPECT_EQ(xterm->background[4], "\x1b[44m");
  EXPECT_TRUE(xterm->erase_fills);
  EXPECT_FALSE(xterm->cp437_blocks);

  std::optional<TerminfoEntry> linux_console = read_terminfo("linux");
  ASSERT_TRUE(linux_console);
  EXPECT_EQ(linux_console->enter_alternate, "") << "the console has no alternate screen";
  EXPECT_EQ(linux_console->colors, 8);

  std::optional<TerminfoEntry> screen = read_terminfo("screen");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->colors, 8);
  EXPECT_FALSE(screen->erase_fills);

  std::optional<TerminfoEntry> ansi = read_terminfo("ansi");
  ASSERT_TRUE(ansi);
  EXPECT_TRUE(ansi->cp437_blocks) << "a PC ANSI terminal's block is 0xDB";

  std::optional<TerminfoEntry> vt100 = read_terminfo("vt100");
  ASSERT_TRUE(vt100);
  EXPECT_LT(vt100->colors, 8);

  EXPECT_FALSE(read_terminfo("no-such-terminal-type"));
  EXPECT_FALSE(read_terminfo(""));
  EXPECT_FALSE(read_terminfo(nullptr));
}

TEST(NearestTextColorTest, Table) {
  struct Case {
    std::uint32_t rgb;
    int n, want;
  } cases[] = {
      {0x000000, 16, 0},  {0xFFFFFF, 16, 15}, {0xFFFFFF, 8, 7},  {0xFFFF00, 16, 11},
      {0x1C1CFF, 16, 12},  // a bar's first colour: bright blue
      {0x1C1CFF, 8, 4},   {0x0000AA, 16, 4},  {0x9C9CFF, 16, 7}, {0xDFDFFF, 16, 15},
      {0x7D7DFF, 8, 7},   // half way up a bar, with 8 colours: light grey
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_text_color(c.rgb, c.n), c.want) << std::hex << c.rgb << " of " << c.n;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearest_text_color(text_color_rgb(i), 16), i);
}

TerminalKind kind_of(TerminalColors colors, TerminalCharset charset = TerminalCharset::Utf8) {
  TerminalKind k;
  k.colors = colors;
  k.charset = charset;
  return k;
}

struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(FrameBuffer::ScreenBytes);
  std::vector<VgaDac::Color> palette = std::vector<VgaDac::Color>(VgaDac::Entries);
  ScreenView view() const { return {Mode320x200x256, pixels.data(), palette.data()}; }
};

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 80x25 cells: the picture is 66 x 50 half cells from column 8 (1-based),
// one cell row per eight screen rows.
TEST(TerminalPictureTest, OnlyChangedCellsAndOnlyNewColoursAreSent) {
  Screen s;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = std::uint8_t(y / 8);  // 25 bands of 8 rows
  for (int i = 0; i < 25; ++i) s.palette[std::size_t(i)] = {std::uint8_t(i), 0, 63};
  TerminalPicture picture(kind_of(TerminalColors::Direct));
  picture.layout(80, 25);
  EXPECT_EQ(picture.picture(), (PictureRect{7, 0, 66, 50}));

  std::string first;
  picture.draw(s.view(), first);
  EXPECT_EQ(count(first, " "), 66u * 25) << "every cell of one colour is a blank";
  EXPECT_EQ(count(first, "\x1b[48;2;"), 25u + 1) << "per row the band's colour, then black for the margin";
  EXPECT_EQ(count(first, "\x1b[38;"), 0u) << "no cell needs a foreground";
  EXPECT_EQ(count(first, "\x1b[7X"), 25u) << "the left margin erased on every row";
  EXPECT_EQ(count(first, "\x1b[K"), 25u) << "and the right one";

  std::string again;
  picture.draw(s.view(), again);
  EXPECT_EQ(again, "") << "nothing changed, nothing sent";

  s.palette[3] = {63, 63, 0};  // cell row 4 (1-based)
  std::string one_row;
  picture.draw(s.view(), one_row);
  // The row, its margin painted again, the cursor parked.
  const std::string margin = "\x1b[48;2;0;0;0m\x1b[4;1H\x1b[7X\x1b[73C\x1b[K\x1b[H";
  EXPECT_EQ(one_row, "\x1b[4;8H\x1b[48;2;255;255;0m" + std::string(66, ' ') + margin);

  // Half of a cell row: cell row 10 shows screen rows 72 (entry 9) and 76,
  // now entry 30, so every cell there is a half block.
  for (int y = 76; y < 80; ++y)
    for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = 30;
  s.palette[30] = {0, 63, 0};
  std::string halves;
  picture.draw(s.view(), halves);
  EXPECT_EQ(count(halves, "\xE2\x96\x80"), 66u);
  EXPECT_EQ(halves, "\x1b[10;8H\x1b[38;2;36;0;255;48;2;0;255;0m" + repeat("\xE2\x96\x80", 66) +
                        "\x1b[48;2;0;0;0m\x1b[10;1H\x1b[7X\x1b[73C\x1b[K\x1b[H");
}

// Cells changed apart on one line are reached by moving right, and the
// cell after the last column starts a new cursor position.
TEST(TerminalPictureTest, CursorMovesAndLayoutRedrawsEverything) {
  Screen s;
  TerminalPicture picture(kind_of(TerminalColors::Palette256));
  picture.layout(4, 3);  // picture 4 x 3 half cells at half-cell row 1
  std::string first;
  picture.draw(s.view(), first);
  EXPECT_EQ(first.rfind("\x1b[1;1H\x1b[48;5;16m ", 0), 0u);
  EXPECT_EQ(count(first, " "), 8u) << "the picture's two rows of cells";
  EXPECT_EQ(first.substr(first.size() - 12), "\x1b[3;1H\x1b[K\x1b[H") << "the margin row erased, the cursor parked";

  // Columns 0 and 2 of the picture's first row: screen columns 0 and 160.
  s.pixels[0] = 1;
  s.pixels[160] = 1;
  s.palette[1] = {63, 0, 0};
  std::string two;
  picture.draw(s.view(), two);
  // Half-cell row 1 is the lower half of cell row 1, under a black border.
  EXPECT_EQ(two, "\x1b[1;1H\x1b[38;5;16;48;5;196m\xE2\x96\x80\x1b[C\xE2\x96\x80\x1b[H");
}

// A terminal that reports any size, 65535 x 65535 included, gets at most
// MaxColumns x MaxRows cells, in its middle, after the whole screen is
// cleared: what is kept and sent stays bounded.
TEST(TerminalPictureTest, AHugeTerminalGetsABoundedPictureInItsMiddle) {
  struct Case {
    int columns, rows;
    int want_left, want_top;  // 0-based cell where the drawn cells begin
    bool cleared;
  } cases[] = {
      {TerminalPicture::MaxColumns, TerminalPicture::MaxRows, 0, 0, false},
      {65535, 65535, (65535 - TerminalPicture::MaxColumns) / 2, (65535 - TerminalPicture::MaxRows) / 2, true},
      {2000, 100, (2000 - TerminalPicture::MaxColumns) / 2, 0, true},
  };
  Screen s;
  for (const Case& c : cases) {
    TerminalPicture picture(kind_of(TerminalColors::Palette256));
    picture.layout(c.columns, c.rows);
    const PictureRect& r = picture.picture();
    EXPECT_LE(r.x + r.w, TerminalPicture::MaxColumns) << c.columns;
    EXPECT_LE(r.y + r.h, 2 * TerminalPicture::MaxRows) << c.rows;
    std::string out;
    picture.draw(s.view(), out);
    // The picture's first cell, in the drawn cells that begin there.
    std::string home = "\x1b[" + std::to_string(c.want_top + r.y / 2 + 1) + ";" +
                       std::to_string(c.want_left + r.x + 1) + "H";
    std::string start = (c.cleared ? "\x1b[0m\x1b[2J" : "") + home;
    EXPECT_EQ(out.rfind(start, 0), 0u) << c.columns << "x" << c.rows << ": " << out.substr(0, 40);
    int cells = r.w * ((r.y + r.h + 1) / 2 - r.y / 2);
    EXPECT_EQ(count(out, " "), std::size_t(cells)) << "one blank a cell of the picture";
    EXPECT_LT(out.size(), std::size_t(40) * TerminalPicture::MaxColumns * TerminalPicture::MaxRows);
  }
}

// One cell of two colours in every kind of terminal: its colours and its
// character, cell (1, 1) of 8 x 3 cells that the picture fills exactly
// (its upper half shows screen pixel (0, 0), its lower half (0, 33)).
TEST(TerminalPictureTest, ACellInEachKind) {
  const VgaDac::Color white{63, 63, 63}, blue{0, 0, 42}, black{0, 0, 0}, bright_yellow{63, 63, 21},
      bright_blue{21, 21, 63}, bright_cyan{21, 63, 63}, red{42, 0, 0}, bright_red{63, 0, 0};
  TerminalKind with_strings = kind_of(TerminalColors::Palette8);
  for (int i = 0; i < 8; ++i) {
    with_strings.foreground.push_back("<F" + std::to_string(i) + ">");
    with_strings.background.push_back("<B" + std::to_string(i) + ">");
  }
  struct Case {
    const char* what;
    TerminalKind kind;
    VgaDac::Color upper, lower;
    std::string want;
  } cases[] = {
      {"BBS: bright over dark", door_kind(), white, blue, "\x1b[1;37;44m\xDF"},
      {"BBS: dark over bright takes the lower half", door_kind(), black, bright_yellow, "\x1b[1;33;40m\xDC"},
      {"BBS: two bright, the lower darkened", door_kind(), white, bright_blue, "\x1b[1;37;44m\xDF"},
      {"BBS: one bright colour is a full block", door_kind(), bright_cyan, bright_cyan, "\x1b[1;36;40m\xDB"},
      {"BBS: one dark colour is a blank", door_kind(), red, red, "\x1b[41m "},
      {"16 colours", kind_of(TerminalColors::Palette16), white, bright_blue, "\x1b[97;104m\xE2\x96\x80"},
      {"8 colours", kind_of(TerminalColors::Palette8), white, blue, "\x1b[37;44m\xE2\x96\x80"},
      {"8 colours by terminfo", with_strings, white, blue, "<F7><B4>\xE2\x96\x80"},
      {"code page 437", kind_of(TerminalColors::Palette256, TerminalCharset::Cp437), bright_red, black,
       "\x1b[38;5;196;48;5;16m\xDF"},
      {"plain cells: one pixel a cell", kind_of(TerminalColors::Palette256, TerminalCharset::Plain), bright_red,
       black, "\x1b[48;5;196m "},
  };
  for (const Case& c : cases) {
    Screen s;
    s.pixels[0] = 1;
    s.pixels[33 * 320] = 2;
    s.palette[1] = c.upper;
    s.palette[2] = c.lower;
    TerminalPicture picture(c.kind);
    picture.layout(8, 3);
    ASSERT_EQ(picture.picture().w, 8) << c.what;
    std::string out;
    picture.draw(s.view(), out);
    EXPECT_EQ(out.substr(0, 6 + c.want.size()), "\x1b[1;1H" + c.want) << c.what;
  }
}

// ANSI-BBS bold is the bright half of the foreground, and only a reset
// ends it: a dark foreground after a bright one resets and sets both.
TEST(TerminalPictureTest, BbsBoldEndsWithAReset) {
  Screen s;
  s.pixels[0] = 1;          // cell 1: white over blue
  s.pixels[33 * 320] = 2;
  s.pixels[40] = 3;         // cell 2: red over blue
  s.pixels[33 * 320 + 40] = 2;
  s.palette[1] = {63, 63, 63};
  s.palette[2] = {0, 0, 42};
  s.palette[3] = {42, 0, 0};
  TerminalPicture picture(door_kind());
  picture.layout(8, 3);
  std::string out;
  picture.draw(s.view(), out);
  EXPECT_EQ(out.rfind("\x1b[1;1H\x1b[1;37;44m\xDF\x1b[0;31;44m\xDF", 0), 0u) << out.substr(0, 40);
}

// The cell's shape (from the terminal's pixel size) decides the fit: the
// picture shows 4:3 whatever it is.
TEST(TerminalPictureTest, TheCellShapeKeepsThePictureAtFourToThree) {
  struct Case {
    CellShape shape;
    PictureRect want;
  } cases[] = {
      {{2, 1}, {7, 0, 66, 50}},    // the default: two half cells square
      {{16, 8}, {7, 0, 66, 50}},   // the same shape in pixels
      {{17, 10}, {12, 0, 56, 50}},  // xterm's 10x17 cells: wider, so fewer columns
      {{20, 7}, {0, 4, 80, 42}},   // tall narrow cells: the width limits
  };
  for (const Case& c : cases) {
    TerminalPicture picture(kind_of(TerminalColors::Direct));
    picture.layout(80, 25, c.shape);
    const PictureRect& r = picture.picture();
    EXPECT_EQ(r, c.want) << c.shape.height << ":" << c.shape.width << " got " << r.x << "," << r.y << " " << r.w
                         << "x" << r.h;
    double shown = double(r.w) * c.shape.width / (double(r.h) * c.shape.height / 2);
    EXPECT_NEAR(shown, 4.0 / 3, 0.04) << c.shape.height << ":" << c.shape.width;
  }
}

// Where erasing is unknown the margin is blanks, and a door never writes
// the bottom right cell (an ANSI-BBS screen scrolls when it is written).
TEST(TerminalPictureTest, BlankMarginsSpareTheLastCellOfADoor) {
  for (bool spare : {false, true}) {
    TerminalKind kind = kind_of(TerminalColors::Palette8);
    kind.erase_fills = false;
    kind.spare_last_cell = spare;
    TerminalPicture picture(kind);
    picture.layout(20, 25);  // the picture: 20 x 15 half cells from half row 17
    Screen s;
    std::string out;
    picture.draw(s.view(), out);
    std::string last_row = "\x1b[25;1H" + std::string(spare ? 19 : 20, ' ');
    EXPECT_NE(out.find(last_row + "\x1b[H"), std::string::npos) << spare;
  }
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The scroll band at 80x25 (66 x 50 half cells: screen rows 185..192 fall
// on half cells 47 and 48, cell rows 24 and 25) is too coarse for the
// font: its text, in the band's colour, on cell row 24; row 25 black. A
// finer picture keeps the pixels.
TEST(TerminalPictureTest, ACoarseBandIsDrawnAsText) {
  Screen s;
  s.palette[181] = {63, 63, 0};
  for (int x = 0; x < 320; ++x) s.pixels[188 * 320 + x] = 181;
  TextBand band{185, 8, 181, std::string(66, ' ')};
  band.text.replace(60, 6, "Hello!");
  TerminalPicture picture(door_kind());
  picture.layout(80, 25);
  ASSERT_TRUE(picture.draws_as_text(8));
  EXPECT_EQ(picture.band_cells(), 66);
  std::string out;
  picture.draw(s.view(), out, &band);
  EXPECT_NE(out.find("\x1b[24;8H" + std::string(60, ' ') + "\x1b[1;33mHello!\x1b[25;8H"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xDF"), std::string::npos) << "the lit band row is not drawn as pixels";
  band.text.replace(60, 6, "Hellp!");
  std::string next;
  picture.draw(s.view(), next, &band);
  EXPECT_EQ(next, "\x1b[24;72Hp\x1b[24;1H       \x1b[66C\x1b[K\x1b[H") << "only the character that changed";

  TerminalPicture fine(kind_of(TerminalColors::Direct));
  fine.layout(320, 100);  // 200 half-cell rows: 8 for the band
  EXPECT_TRUE(fine.draws_as_text(8));
  fine.layout(640, 200);  // 400: 16 for the band
  EXPECT_FALSE(fine.draws_as_text(8));
  std::string pixels;
  band.text = std::string(size_t(fine.band_cells()), 'Z');
  fine.draw(s.view(), pixels, &band);
  EXPECT_EQ(pixels.find('Z'), std::string::npos);
}

}  // namespace
}  // namespace pc
