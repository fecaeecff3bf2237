// SPDX-License-Identifier: GPL-2.0-or-later
#include "line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<dos::LineScans> versions() {
  std::size_t count = 0;
  const dos::LineScans* all = dos::all_line_scans(count);
  return std::vector<dos::LineScans>(all, all + count);
}

TEST(LineScan, TheChosenVersionIsTheLastThisProcessorRuns) {
  const std::vector<dos::LineScans> all = versions();
  ASSERT_FALSE(all.empty());
  EXPECT_STREQ(all.front().name, "bytewise");
  EXPECT_STREQ(dos::line_scans().name, all.back().name);
}

// The answer worked out the plain way.
dos::Stretch reference(const std::string& s) {
  const std::size_t stop = s.find_first_of("\n\x1a");
  const std::size_t length = stop == std::string::npos ? s.size() : stop;
  std::size_t crs = 0, first_cr = length;
  for (std::size_t i = 0; i < length; ++i) {
    if (s[i] == '\r' && crs++ == 0) first_cr = i;
  }
  const bool line_feed = stop != std::string::npos && s[stop] == '\n';
  return {length, line_feed, stop != std::string::npos && !line_feed, crs, first_cr};
}

// The stretch scan against the reference: line feeds, carriage returns and
// 0x1A bytes at every position around the 64-byte group edges, on either
// side of each other, and stretches that end there. The bytes past the
// stretch are a carriage return, line feeds and a 0x1A that must not be
// looked at.
TEST(LineScan, StretchAgreesWithThePlainReading) {
  const std::size_t none = ~std::size_t{0};
  for (std::size_t n = 0; n <= 140; ++n) {
    for (std::size_t lf = 0; lf <= n + 1; lf += (lf < 70 ? 1 : 7)) {
      for (std::size_t cr : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{63},
                             std::size_t{64}, std::size_t{65}, n}) {
        for (std::size_t eot : {none, std::size_t{0}, lf - 1, lf + 1, std::size_t{63}, std::size_t{64}, n - 1}) {
          std::string s(n, 'x');
          if (lf < n) s[lf] = '\n';
          if (cr < n && cr != lf) s[cr] = '\r';
          if (lf >= 2 && lf - 1 < n && lf - 1 != cr) s[lf - 1] = '\r';  // the usual CR LF
          if (eot < n && eot != lf) s[eot] = '\x1a';
          std::string buffer = s + std::string(dos::ScanSlack, '\n');
          buffer[n] = '\r';
          buffer[n + 1] = '\x1a';
          const dos::Stretch want = reference(s);
          for (const dos::LineScans& v : versions()) {
            const dos::Stretch got = v.scan_stretch(reinterpret_cast<const unsigned char*>(buffer.data()), n);
            const auto where = [&] {
              return std::string(v.name) + " n=" + std::to_string(n) + " lf=" + std::to_string(lf) +
                     " cr=" + std::to_string(cr) + " eot=" + std::to_string(eot);
            };
            ASSERT_EQ(got.length, want.length) << where();
            ASSERT_EQ(got.line_feed, want.line_feed) << where();
            ASSERT_EQ(got.end_of_text, want.end_of_text) << where();
            ASSERT_EQ(got.crs, want.crs) << where();
            ASSERT_EQ(got.first_cr, want.first_cr) << where();
          }
        }
      }
    }
  }
}

TEST(LineScan, CountsManyCarriageReturns) {
  std::string s = std::string(200, '\r') + "ab\r\ncd";
  std::string buffer = s + std::string(dos::ScanSlack, '\0');
  for (const dos::LineScans& v : versions()) {
    const dos::Stretch got = v.scan_stretch(reinterpret_cast<const unsigned char*>(buffer.data()), s.size());
    EXPECT_EQ(got.length, 203u) << v.name;
    EXPECT_TRUE(got.line_feed) << v.name;
    EXPECT_FALSE(got.end_of_text) << v.name;
    EXPECT_EQ(got.crs, 201u) << v.name;
    EXPECT_EQ(got.first_cr, 0u) << v.name;
  }
}

// Every version's masks against the bytes: each byte of a group a line
// feed, a carriage return, a 0x1A, a byte that differs from one of them in
// its high bit, or a letter, in patterns that put them at every bit
// position, next to each other and at the group's edges.
TEST(LineScan, MasksAgreeWithThePlainReading) {
  unsigned seed = 7;
  for (int round = 0; round < 3000; ++round) {
    unsigned char group[64];
    std::uint64_t lf = 0, cr = 0, eot = 0;
    for (unsigned k = 0; k < 64; ++k) {
      seed = seed * 1103515245 + 12345;
      unsigned r = (seed >> 16) % (round < 1500 ? 6 : 40);  // dense, then sparse
      static const unsigned char special[] = {'\n', '\r', 0x1A, 0x8D, 0x9A};
      group[k] = r < 5 ? special[r] : static_cast<unsigned char>('a' + r % 26);
      lf |= static_cast<std::uint64_t>(r == 0) << k;
      cr |= static_cast<std::uint64_t>(r == 1) << k;
      eot |= static_cast<std::uint64_t>(r == 2) << k;
    }
    for (const dos::LineScans& v : versions()) {
      const dos::ByteMasks got = v.masks64(group);
      ASSERT_EQ(got.lf, lf) << v.name << " round " << round;
      ASSERT_EQ(got.cr, cr) << v.name << " round " << round;
      ASSERT_EQ(got.eot, eot) << v.name << " round " << round;
    }
  }
}

// Every version's index_lines against the rule worked out the plain way: a
// window is plain when it holds no 0x1A and either no CR at all, or a CR
// before every LF and nowhere else (but in its last byte); then every LF is
// listed.
TEST(LineScan, IndexListsTheLineFeedsOfPlainWindowsOnly) {
  auto plain_rule = [](const std::string& s, std::size_t& cr_before_lf) {
    if (s.find('\x1a') != std::string::npos) return false;
    if (s.find('\r') == std::string::npos) {
      cr_before_lf = 0;
      return true;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool lf = s[i] == '\n', cr_before = i > 0 && s[i - 1] == '\r';
      if (lf != cr_before) return false;
    }
    cr_before_lf = 1;
    return true;
  };
  const struct {
    const char* what;
    std::string window;
  } cases[] = {
      {"empty", ""},
      {"CR LF lines", "abc\r\ndef\r\n\r\nxyz"},
      {"CR LF lines, half a CR LF at the end", "abc\r\ndef\r"},
      {"LF lines", "abc\ndef\n\nxyz"},
      {"an LF first", "\nabc\r\n"},
      {"an LF first, no CR", "\nabc\n"},
      {"a bare LF among CR LF", "abc\r\ndef\nxyz\r\n"},
      {"a lone CR", "ab\rc\r\n"},
      {"a CR before the end", "abc\r\nde\rf"},
      {"CR CR LF", "abc\r\r\n"},
      {"a 0x1A among CR LF lines", "abc\r\n\x1a" "def\r\n"},
      {"a 0x1A among LF lines", "abc\ndef\x1a\n"},
      {"a 0x1A last", "abc\r\ndef\r\n\x1a"},
      {"a 0x1A first", "\x1a" "abc\r\n"},
      {"no line feed", std::string(100, 'x')},
  };
  std::vector<std::string> windows;
  for (const auto& k : cases) windows.push_back(k.window);
  // CR LF pairs split by every group edge, and full windows.
  for (std::size_t at = 60; at < 70; ++at) windows.push_back(std::string(at, 'a') + "\r\n" + std::string(130 - at, 'b') + "\r\n");
  // A bare LF, a lone CR or a 0x1A at every offset of a CR LF window, the
  // group edges and the window's last group among them.
  std::string lines;
  while (lines.size() < 300) lines += "12/22/26 09:14:03 01 Posted\r\n";
  for (std::size_t at = 0; at < lines.size(); ++at) {
    for (char odd : {'\n', '\r', '\x1a'}) {
      if (lines[at] == '\n' || lines[at] == '\r') continue;
      std::string w = lines;
      w[at] = odd;
      windows.push_back(w);
    }
  }
  std::string full;
  while (full.size() < dos::WindowBytes) full += "12/22/26 09:14:03 01 Downloaded x\r\n";
  windows.push_back(full.substr(0, dos::WindowBytes));
  windows.push_back(full.substr(0, dos::WindowBytes - 1));
  windows.push_back(std::string(dos::WindowBytes, '\n'));
  for (const std::string& w : windows) {
    std::string buffer = w + std::string(dos::ScanSlack, '\r');  // past the window: never looked at
    for (const dos::LineScans& v : versions()) {
      std::vector<std::uint16_t> at(w.size() + 2);
      const dos::LineIndex got = v.index_lines(reinterpret_cast<const unsigned char*>(buffer.data()), w.size(), at.data());
      std::size_t cr_before_lf = 0;
      std::vector<std::uint16_t> lfs;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == '\n') lfs.push_back(static_cast<std::uint16_t>(i));
      }
      if (plain_rule(w, cr_before_lf)) {
        ASSERT_EQ(got.count, lfs.size()) << v.name << " \"" << w.substr(0, 40) << '"';
        EXPECT_EQ(std::vector<std::uint16_t>(at.begin(), at.begin() + got.count), lfs) << v.name << " \"" << w.substr(0, 40) << '"';
        if (!lfs.empty()) {
          EXPECT_EQ(got.cr_before_lf, cr_before_lf) << v.name << " \"" << w.substr(0, 40) << '"';
        }
      } else {
        EXPECT_EQ(got.count, 0u) << v.name << " \"" << w.substr(0, 40) << '"';
      }
    }
  }
}

}  // namespace

namespace {

// plain_lines worked out the plain way: the lines from the start, each
// handed over while it is plain; returns where the scan stops.
std::size_t plain_reference(const std::string& w, std::size_t cr_before_lf, std::vector<std::size_t>& lengths) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = w.find('\n', start);
    if (lf == std::string::npos) return start;
    const std::string line = w.substr(start, lf - start);
    if (line.find('\x1a') != std::string::npos) return start;
    const std::size_t crs = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\r'));
    const bool plain = cr_before_lf == 1 ? crs == 1 && !line.empty() && line.back() == '\r' : crs == 0;
    if (!plain) return start;
    lengths.push_back(line.size() - cr_before_lf);
    start = lf + 1;
  }
}

// Every version's plain_lines against the reference, over windows of
// lines of many lengths where a carriage return, a bare line feed or a
// 0x1A stands here and there, with zero bytes after the window or with
// line feeds and carriage returns there that must not be looked at; and a
// use that stops the scan after some line.
TEST(LineScan, PlainLinesHandsOverThePlainLinesBeforeTheFirstThatIsNot) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 16; };
  for (int round = 0; round < 3000; ++round) {
    const std::size_t cr_before_lf = round % 2;
    std::string w;
    const std::size_t lines = next() % 40;
    for (std::size_t k = 0; k < lines; ++k) {
      std::string line(next() % 90, 'a');
      if (next() % 23 == 0 && !line.empty()) line[next() % line.size()] = "\r\x1a"[next() % 2];
      w += line + (cr_before_lf == 1 && next() % 37 != 0 ? "\r\n" : "\n");
    }
    w += std::string(next() % 70, 'b');  // a last line the window cuts
    if (next() % 5 == 0 && !w.empty()) w.back() = '\r';
    std::vector<std::size_t> want;
    const std::size_t want_end = plain_reference(w, cr_before_lf, want);
    for (const dos::LineScans& v : versions()) {
      for (bool zero_after : {false, true}) {
        std::string buffer = w + std::string(dos::ScanSlack, zero_after ? '\0' : '\n');
        if (!zero_after) buffer[w.size()] = '\r';
        std::vector<std::size_t> got;
        const std::size_t most = round % 3 == 0 ? 1 + next() % (want.size() + 1) : ~std::size_t{0};
        std::size_t line_at = 0;  // where the next line handed over must begin
        auto each = [&](const unsigned char* chars, std::size_t length) {
          EXPECT_EQ(static_cast<std::size_t>(reinterpret_cast<const char*>(chars) - buffer.data()), line_at);
          line_at = w.find('\n', line_at) + 1;
          got.push_back(length);
          return got.size() < most;
        };
        const std::size_t end = dos::plain_lines(reinterpret_cast<const unsigned char*>(buffer.data()), w.size(),
                                                 cr_before_lf, each, zero_after, v);
        std::vector<std::size_t> expected = want;
        std::size_t expected_end = want_end;
        if (most < expected.size()) {
          expected.resize(most);
          expected_end = 0;
          for (std::size_t k = 0; k < most; ++k) expected_end = w.find('\n', expected_end) + 1;
        }
        ASSERT_EQ(got, expected) << v.name << ", round " << round << (zero_after ? ", zeros after" : "") << ": "
                                 << testing::PrintToString(w);
        ASSERT_EQ(end, expected_end) << v.name << ", round " << round;
      }
    }
  }
}

}  // namespace
