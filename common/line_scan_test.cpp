#include "line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The answer worked out the plain way.
dos::Stretch reference(const std::string& s) {
  std::size_t lf = s.find('\n');
  std::size_t length = lf == std::string::npos ? s.size() : lf;
  std::size_t crs = 0, first_cr = length;
  for (std::size_t i = 0; i < length; ++i) {
    if (s[i] == '\r' && crs++ == 0) first_cr = i;
  }
  return {length, lf != std::string::npos, crs, first_cr};
}

std::vector<std::pair<const char*, dos::LineScan>> scans() {
  std::vector<std::pair<const char*, dos::LineScan>> all{{"portable", dos::scan_portable},
                                                         {"chosen", dos::scan_line}};
#if defined(__x86_64__)
  all.push_back({"sse2", dos::scan_sse2});
  if (dos::line_scan_isa() == dos::ScanIsa::Avx2) all.push_back({"avx2", dos::scan_avx2});
#endif
  return all;
}

// Every scan against the reference: line feeds and carriage returns at
// every position around the 16- and 64-byte group edges, and stretches
// that end there. The bytes past the stretch are line feeds and carriage
// returns that must not be looked at.
TEST(LineScan, AllScansAgreeWithThePlainReading) {
  for (std::size_t n = 0; n <= 140; ++n) {
    for (std::size_t lf = 0; lf <= n + 1; lf += (lf < 70 ? 1 : 7)) {
      for (std::size_t cr : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{63},
                             std::size_t{64}, std::size_t{65}, n}) {
        std::string s(n, 'x');
        if (lf < n) s[lf] = '\n';
        if (cr < n && cr != lf) s[cr] = '\r';
        if (lf >= 2 && lf - 1 < n && lf - 1 != cr) s[lf - 1] = '\r';  // the usual CR LF
        std::string buffer = s + std::string(dos::ScanSlack, '\n');
        buffer[n] = '\r';
        const dos::Stretch want = reference(s);
        for (const auto& [name, scan] : scans()) {
          const dos::Stretch got = scan(reinterpret_cast<const unsigned char*>(buffer.data()), n);
          ASSERT_EQ(got.length, want.length) << name << " n=" << n << " lf=" << lf << " cr=" << cr;
          ASSERT_EQ(got.line_feed, want.line_feed) << name << " n=" << n << " lf=" << lf << " cr=" << cr;
          ASSERT_EQ(got.crs, want.crs) << name << " n=" << n << " lf=" << lf << " cr=" << cr;
          ASSERT_EQ(got.first_cr, want.first_cr) << name << " n=" << n << " lf=" << lf << " cr=" << cr;
        }
      }
    }
  }
}

TEST(LineScan, CountsManyCarriageReturns) {
  std::string s = std::string(200, '\r') + "ab\r\ncd";
  std::string buffer = s + std::string(dos::ScanSlack, '\0');
  for (const auto& [name, scan] : scans()) {
    const dos::Stretch got = scan(reinterpret_cast<const unsigned char*>(buffer.data()), s.size());
    EXPECT_EQ(got.length, 203u) << name;
    EXPECT_TRUE(got.line_feed) << name;
    EXPECT_EQ(got.crs, 201u) << name;
    EXPECT_EQ(got.first_cr, 0u) << name;
  }
}

// Both masks against a plain reading: each byte of a group
// a line feed, a carriage return or neither, in patterns that put them at
// every bit position, next to each other and at the group's edges.
TEST(LineScan, AllMasksAgreeWithThePlainReading) {
  const std::pair<const char*, dos::ByteMasks (*)(const unsigned char*)> all[] = {{"portable", dos::masks_portable},
                                                                                  {"masks64", dos::masks64}};
  unsigned seed = 7;
  for (int round = 0; round < 2000; ++round) {
    unsigned char group[64];
    std::uint64_t lf = 0, cr = 0;
    for (unsigned k = 0; k < 64; ++k) {
      seed = seed * 1103515245 + 12345;
      unsigned r = (seed >> 16) % (round < 1000 ? 3 : 40);  // dense, then sparse
      group[k] = r == 0 ? '\n' : r == 1 ? '\r' : static_cast<unsigned char>(r == 2 ? 0x8D : 'a' + r % 26);
      lf |= static_cast<std::uint64_t>(r == 0) << k;
      cr |= static_cast<std::uint64_t>(r == 1) << k;
    }
    for (const auto& [name, masks] : all) {
      const dos::ByteMasks got = masks(group);
      ASSERT_EQ(got.lf, lf) << name << " round " << round;
      ASSERT_EQ(got.cr, cr) << name << " round " << round;
    }
  }
}

}  // namespace
