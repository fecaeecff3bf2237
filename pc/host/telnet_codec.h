// SPDX-License-Identifier: GPL-2.0-or-later
// The telnet protocol on a caller's connection (RFC 854, the option
// negotiation of RFC 855, window sizes of RFC 1073), as a door meets it on
// a socket the board hands over:
//
//   in    IAC WILL, WONT, DO and DONT with their option, IAC SB ... IAC SE
//         (the window size a client sends on each resize among them) and
//         the two-byte commands (NOP, AYT, IP, GA, ...) are taken out;
//         IAC IAC is the data byte 0xFF; every other byte is data. Nothing
//         is answered: the board has done the negotiation, and a reply to
//         what may be the client's answer to the board would undo it.
//   out   every data byte 0xFF goes as IAC IAC.
//
// The decoder keeps its place between reads, so a command split across
// two reads is taken out all the same; it stores no subnegotiation, so
// its memory is fixed whatever a peer sends.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

class TelnetDecoder {
 public:
  static constexpr unsigned char Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250,
                                 Se = 240;

  /// Appends the data bytes among `size` bytes of `in` to `data`.
  void decode(const unsigned char* in, std::size_t size, std::string& data);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
};

/// Doubles every 0xFF of `out` from index `from` on.
void escape_iac(std::string& out, std::size_t from = 0);

}  // namespace pc
