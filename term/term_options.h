// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of advert-term:
//
//   advert-term [--sixel] [--fps N] [--rate BYTES] [--message TEXT]
//               [--door [--size COLUMNSxROWS]] [--dropfile FILE]
//               [--socket FD | --connect HOST:PORT] [--telnet]
//
//   --sixel          draws with sixel graphics (terminal_sixel.h), not with
//                    half blocks; not with --door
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
//
// "--option=value" is accepted too, as is any unambiguous abbreviation of a
// long option.
#pragma once

#include <string>

#include "terminal_picture.h"
#include "terminal_session.h"

namespace term {

inline constexpr const char* TermUsage =
    "usage: advert-term [--sixel] [--fps N] [--rate BYTES] [--message TEXT] [--door [--size COLUMNSxROWS]]\n"
    "                   [--dropfile FILE] [--socket FD | --connect HOST:PORT] [--telnet]";
inline constexpr const char* TermHelp =
    "Shows the board's VGA advert in this terminal; any key ends it, Ctrl+C with status 255.\n"
    "  --sixel       draws it in sixel graphics at 320x200 (a VT340, xterm -ti vt340)\n"
    "  --fps N       pictures a second at the most, 1 to 70 (default 70)\n"
    "  --rate BYTES  bytes a second at the most, 100 to 100000000 (default no cap;\n"
    "                as a door 2880, what a 28,800 bit/s modem carries)\n"
    "  --door        as a bulletin board's door: the caller's connection on standard\n"
    "                input and output, ANSI-BBS in code page 437; any byte ends it\n"
    "  --size CxR    a door's screen, such as 80x25 (the default) or 80x50\n"
    "  --message TEXT   the scroll band's message, 1 to 255 printable ASCII characters\n"
    "  --dropfile FILE  a door, as the board's DOOR32.SYS, DOOR.SYS or DORINFO1.DEF says\n"
    "  --socket FD      a door on the inherited socket FD, which speaks telnet\n"
    "  --connect HOST:PORT  a door on a connection to the port the board listens on\n"
    "  --telnet         the door's connection speaks telnet\n"
    "  -h, --help    this text\n"
    "  --version     the version\n";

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
