// SPDX-License-Identifier: GPL-2.0-or-later
// Activity log and console text for tests.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

/// `text` as a DOS text stream writes it: every LF goes out as CR LF.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

/// A log record line of `length` characters (no line end) with `word` as
/// characters 22 to 26, where quorvane's record tests look.
inline std::string record(const std::string& word, std::size_t length = 33) {
  std::string line = "12/22/26 09:14:03 KR " + word + " FILE.ZIP";
  line.resize(length, '.');
  return line;
}

}  // namespace testing_support
