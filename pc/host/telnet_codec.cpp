// SPDX-License-Identifier: GPL-2.0-or-later
#include "telnet_codec.h"

#include <algorithm>

namespace pc {

void TelnetDecoder::decode(const unsigned char* in, std::size_t size, std::string& data) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char b = in[i];
    switch (state_) {
      case State::Data:
        if (b == Iac) state_ = State::Iac;
        else data.push_back(char(b));
        break;
      case State::Iac:
        if (b == Iac) {
          data.push_back(char(b));
          state_ = State::Data;
        } else if (b >= Will && b <= Dont) {
          state_ = State::Option;
        } else if (b == Sb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // a two-byte command (or a stray SE)
        }
        break;
      case State::Option: state_ = State::Data; break;  // the option's code
      case State::Sub:
        if (b == Iac) state_ = State::SubIac;
        break;
      case State::SubIac:
        // IAC SE ends it; IAC IAC is a 0xFF of its data. Anything else
        // is a fault of the peer's: still within the subnegotiation.
        state_ = b == Se ? State::Data : State::Sub;
        break;
    }
  }
}

void escape_iac(std::string& out, std::size_t from) {
  std::size_t n = std::count(out.begin() + std::ptrdiff_t(from), out.end(), char(TelnetDecoder::Iac));
  if (n == 0) return;
  std::size_t old = out.size();
  out.resize(old + n);
  // From the back, so that each byte moves once.
  std::size_t w = out.size();
  for (std::size_t r = old; r > from;) {
    char c = out[--r];
    out[--w] = c;
    if (c == char(TelnetDecoder::Iac)) out[--w] = c;
  }
}

}  // namespace pc
