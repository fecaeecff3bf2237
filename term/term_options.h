// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of advert-term (read as cli/command_line.h reads every
// program's):
//
//   advert-term [--sixel] [--fps N] [--rate BYTES] [--message TEXT]
//               [--door [--size COLUMNSxROWS]] [--dropfile FILE]
//               [--socket FD | --connect HOST:PORT] [--telnet]
//
//   --NAME           draws with the drawing NAME of pc/host's table
//                    (terminal_drawing.h: --sixel), not with half blocks;
//                    one at the most, and with --door only one a door may
//                    use. The table gives the options, their lines in the
//                    usage and the help, and the door's refusal
//   --fps N          pictures a second at the most, 1..70 (default 70)
//   --rate BYTES     bytes a second at the most, 100..100000000 (default
//                    none; as a door 2880, a 28,800 bit/s modem's)
//   --door           the caller's connection on standard input and output
//   --size CxR       a door's screen, 20x5 to 1280x400 (default 80x25)
//   --message TEXT   the scroll band's message (printable ASCII, 1..255)
//   --dropfile FILE  a door with what the board's DOOR32.SYS, DOOR.SYS or
//                    DORINFO1.DEF says (drop_file.h)
//   --socket FD      a door on the inherited descriptor FD, which speaks
//                    telnet
//   --connect H:P    a door on a connection to the local port H:P
//   --telnet         the door's connection speaks telnet
//   -h, --help       prints the usage and the options
//   --version        prints "advert-term (Quorvane) VERSION"
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "input_status.h"
#include "terminal_picture.h"
#include "terminal_session.h"

namespace term {

/// One picture a retrace at the most.
inline constexpr int MaxFps = int(pc::InputStatus::RefreshHz);
inline constexpr std::int64_t MinRate = 100, MaxRate = 100'000'000;
/// The smallest door screen; the largest is the most cells a picture draws.
inline constexpr int MinDoorColumns = 20, MinDoorRows = 5;
inline constexpr int MaxDoorColumns = pc::TerminalPicture::MaxColumns;
inline constexpr int MaxDoorRows = pc::TerminalPicture::MaxRows;

/// advert-term's usage and help, the ranges written from the constants,
/// the drawings' options from their table (made at the first call, after
/// the drawings have added themselves).
const cli::Program& term_program();

struct TermOptions {
  pc::TerminalOptions host;
  pc::MakeTerminalDrawing drawing = pc::make_half_block_drawing;
  std::string message;   // empty: the board's
  std::string dropfile;  // empty: none
  int socket = -1;       // --socket's descriptor; -1 none
  std::string connect;   // --connect's HOST:PORT; empty none
  bool size_given = false, rate_given = false;
  bool help = false, version = false;
};

/// Reads the arguments; false with a one-line reason when they are wrong.
bool ParseTermOptions(int argc, const char* const* argv, TermOptions& options, std::string& error);

}  // namespace term
