// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminfo database (Debian's ncurses, read through libtinfo)
// says about a type of terminal: the few capabilities the terminal host
// needs, read once, so that nothing else includes <term.h> and its macros.
//
//   smcup, rmcup   the alternate screen ("" where the terminal has none)
//   civis, cnorm   the cursor hidden and shown
//   sgr0, clear    attributes reset; the screen erased, the cursor home
//   colors         how many colours setaf and setab take (-1: none)
//   setaf, setab   the sequence of each of the first min(colors, 256)
//   bce, ech       erasing paints the current background; erase N cells
//   acsc           whether its solid block is byte 0xDB, as where the
//                  terminal's own characters are code page 437's
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pc {

struct TerminfoEntry {
  std::string enter_alternate, leave_alternate;
  std::string hide_cursor, show_cursor;
  std::string reset_attributes, clear;
  int colors = -1;
  std::vector<std::string> foreground, background;
  bool erase_fills = false, erase_cells = false;
  bool cp437_blocks = false;
};

/// The entry of terminal type `term`; nullopt when the database has none.
std::optional<TerminfoEntry> read_terminfo(const char* term);

}  // namespace pc
