// SPDX-License-Identifier: GPL-2.0-or-later
// What a terminal session (terminal_session.h) draws the screen with: the
// half blocks of terminal_picture.h, or the sixel graphics of
// terminal_sixel.h. The session takes the terminal, paces the pictures and
// sends the bytes; a drawing only turns a screen into bytes.
#pragma once

#include <memory>
#include <string>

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

class TerminalDrawing {
 public:
  virtual ~TerminalDrawing() = default;
  /// The terminal is `size` and shows nothing of ours: the next draw()
  /// draws the whole picture.
  virtual void layout(const TerminalSize& size) = 0;
  /// Appends to `out` what turns the terminal's picture into `screen`.
  virtual void draw(const ScreenView& screen, std::string& out) = 0;
};

/// Makes a drawing for `setting`; nullptr and a one-line reason when it
/// cannot draw there.
using MakeTerminalDrawing = std::unique_ptr<TerminalDrawing> (*)(const TerminalSetting& setting, std::string& error);

}  // namespace pc
