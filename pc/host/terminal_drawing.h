// SPDX-License-Identifier: GPL-2.0-or-later
// What a terminal session (terminal_session.h) draws the screen with: the
// half blocks of terminal_picture.h unless told otherwise, or one of the
// drawings of the table below, each asked for by an option of its name
// (--sixel: terminal_sixel.cpp). The session takes the terminal, paces the
// pictures and sends the bytes; a drawing only turns a screen into bytes.
//
// A drawing of the table is one .cpp file, and needs no header: its class,
// its maker, and its entry, added to the table as the program starts
// (add_terminal_drawing() in the initialiser of a namespace-scope
// constant). advert-term's options, usage, help and its refusal of a
// drawing a door may not use are made from the table.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host.h"
#include "terminfo.h"

namespace pc {

/// The terminal's size: its cells, and its pixels where it reports them
/// (TIOCGWINSZ; 0 where it does not, and always in a door).
struct TerminalSize {
  int columns = 0, rows = 0;
  int width_px = 0, height_px = 0;
};

/// What a drawing is made for: a terminal of terminfo entry `terminfo`
/// (null where the database has none), or a door's caller.
struct TerminalSetting {
  bool door = false;
  const TerminfoEntry* terminfo = nullptr;
};

/// Rows of the screen that show a line of text in one palette colour on
/// black (index 0): what the program says they show, for a drawing too
/// coarse to show its font.
struct TextBand {
  int top = 0, rows = 0;    // screen rows top..top+rows-1
  std::uint8_t color = 0;   // the palette entry of the text
  std::string text;         // one character a cell, text_cells() of them
};

class TerminalDrawing {
 public:
  virtual ~TerminalDrawing() = default;
  /// The terminal is `size` and shows nothing of ours: the next draw()
  /// draws the whole picture.
  virtual void layout(const TerminalSize& size) = 0;
  /// Appends to `out` what turns the terminal's picture into `screen`.
  virtual void draw(const ScreenView& screen, std::string& out) = 0;
  /// Characters across where a band may be drawn as text (the picture's
  /// cells); 0: the drawing shows every pixel, the band's too.
  virtual int text_cells() const { return 0; }
  /// The band the next draw() shows as text where its cells are too
  /// coarse for the font (null: none).
  virtual void set_text_band(const TextBand*) {}
};

/// Makes a drawing for `setting`; nullptr and a one-line reason when it
/// cannot draw there.
using MakeTerminalDrawing = std::unique_ptr<TerminalDrawing> (*)(const TerminalSetting& setting, std::string& error);

/// A drawing of the table: asked for by the option "--" + name.
struct TerminalDrawingEntry {
  const char* name;  ///< "sixel"
  const char* help;  ///< its line of --help after the option, "draws it in sixel graphics ..."
  bool door;         ///< a door may draw with it
  MakeTerminalDrawing make;
};

/// Adds `entry` to the table; returns true, for the constant whose
/// initialiser calls it. Called before main() only.
bool add_terminal_drawing(const TerminalDrawingEntry& entry);
/// The table, in the order of the names.
std::span<const TerminalDrawingEntry> terminal_drawings();
/// The drawing named `name`; null for none.
const TerminalDrawingEntry* find_terminal_drawing(std::string_view name);

}  // namespace pc
