// SPDX-License-Identifier: GPL-2.0-or-later
// The drop file a bulletin board writes for a door: what advert-term takes
// from it. Three kinds, told apart by their content (the name only says
// which to try first; it is compared without regard to case, as boards on
// Linux write it lower case):
//
//   DOOR32.SYS    11 lines (DOOR32 Revision 1 Specifications, Feb 23rd,
//                 2001, as kept by the fsxNet wiki,
//                 wiki.fsxnet.nz/resources:dropfileformats:door32sys):
//                   1  comm type: 0 local, 1 serial, 2 telnet
//                   2  comm or socket handle (on Linux the descriptor)
//                   3  baud rate
//                   9  time left in minutes
//                   10 emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP,
//                      4 Max Graphics (all but 0 speak ANSI)
//   DOOR.SYS      31 or 52 lines (the GAP standard, as kept by the
//                 Synchronet wiki, wiki.synchro.net/ref:door.sys):
//                   1  comm port, "COM0:" local, "COM1:" ...
//                   2  baud (DCE) rate
//                   18 seconds remaining this call
//                   20 graphics mode: "GR" graphics, "NG" none, "7E" a
//                      7-bit caller ("RIP" in later copies: graphics too)
//                   21 page length: the caller's screen rows
//   DORINFO1.DEF  13 lines (RBBS's format, as kept by the Synchronet
//                 wiki, wiki.synchro.net/ref:dorinfo1.def):
//                   4  comm port, "COM0" local, "COM1" ...
//                   5  "2400 BAUD,N,8,1": the rate first
//                   10 caller graphics: 0 none. RBBS's own text gives 2
//                      for ANSI colour, QuickBBS, RemoteAccess and
//                      Synchronet write 1: any figure but 0 is ANSI
//                   12 time remaining in minutes
//                 The 13th line (-1 or a FOSSIL flag) is not needed.
//
// Lines end in CR LF as the boards write them (LF alone is taken too). A
// file that is none of the three, is cut short, or has a field that is no
// number where one is wanted, is refused with a one-line reason, never
// guessed at.
#pragma once

#include <cstdint>
#include <string>

namespace term {

enum class DropFileKind { Door32Sys, DoorSys, DorInfo };
enum class CommType { Local, Serial, Telnet };

struct DropFile {
  DropFileKind kind = DropFileKind::DoorSys;
  /// DOOR32.SYS alone names the connection; the others leave it to the
  /// board (standard input and output).
  CommType comm = CommType::Local;
  int handle = -1;           // DOOR32.SYS's comm or socket handle
  std::int64_t baud = 0;     // the link's rate in bits a second; 0 none
  bool ansi = true;          // the caller's terminal speaks ANSI
  int rows = 0;              // the caller's screen rows; 0 not given
  std::int64_t seconds_left = -1;  // time left in the board; -1 not given
};

/// Reads the drop file `path`; false with a one-line reason.
bool ReadDropFile(const std::string& path, DropFile& drop, std::string& error);
/// The same from the file's text (`name` the file name, for the first try).
bool ParseDropFile(const std::string& name, const std::string& text, DropFile& drop,
                   std::string& error);

}  // namespace term
