// SPDX-License-Identifier: GPL-2.0-or-later
#include "telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

using namespace std::string_literals;

// Checks that the decoder gives the same data however its input is cut. Decode() starts a fresh
// TelnetDecoder, hands it the bytes in two pieces and collects both pieces' data in one string, so
// a command cut in the middle relies on the state kept between the calls. The last test sends all
// 256 byte values through escape_iac() and back.
std::string Decode(const std::string& bytes, std::size_t split = std::string::npos) {
  TelnetDecoder decoder;
  std::string data;
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // With npos the first piece is the whole input and the second is empty.
  if (split > bytes.size()) split = bytes.size();
  decoder.decode(p, split, data);
  decoder.decode(p + split, bytes.size() - split, data);
  return data;
}

TEST(TelnetDecoder, TakesOutNegotiationAndKeepsData) {
  struct Case {
    const char* what;
    // The s suffix on the literals keeps their 00 bytes, at which a plain C string would end.
    std::string in, data;
  } cases[] = {
      {"plain keys", "ab\r"s, "ab\r"s},
      {"a client's opening", "\xff\xfb\x18\xff\xfb\x1f\xff\xfd\x03\xff\xfb\x27"s, ""s},
      {"WONT and DONT", "\xff\xfc\x01\xff\xfe\x01" "x"s, "x"s},
      {"window size 80x25", "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, ""s},
      {"window size with a 255 in it", "\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0" "q"s, "q"s},
      {"IAC IAC is 0xFF", "a\xff\xff" "b"s, "a\xff" "b"s},
      {"two-byte commands", "\xff\xf1\xff\xf6\xff\xf4" "z"s, "z"s},
      {"a key after a terminal type", "\xff\xfa\x18\x00" "xterm\xff\xf0" "k"s, "k"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), c.data) << c.what;
    for (std::size_t split = 1; split < c.in.size(); ++split)
      EXPECT_EQ(Decode(c.in, split), c.data) << c.what << ", split at " << split;
  }
}

TEST(escape_iac, DoublesEvery0xFfFromTheStart) {
  std::string out = "ab\xff" "c\xff\xff";
  // From index 1 on, the FFs at 2, 4 and 5 are doubled: 6 bytes become 9.
  escape_iac(out, 1);
  EXPECT_EQ(out, "ab\xff\xff" "c\xff\xff\xff\xff");
  std::string before = "\xff" "x";
  escape_iac(before, 1);  // what lies before `from` is left alone
  EXPECT_EQ(before, "\xff" "x");
  TelnetDecoder decoder;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  std::string sent = all, back;
  escape_iac(sent);
  decoder.decode(reinterpret_cast<const unsigned char*>(sent.data()), sent.size(), back);
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace pc
