// SPDX-License-Identifier: GPL-2.0-or-later
// The report's pieces, written into memory from a header picture in memory.
#include "report.h"

#include <gtest/gtest.h>

#include <string>

#include "quorvane.h"
#include "worked_example.h"

namespace {

using namespace std::string_literals;

using namespace worked_example;

// The report for `header` and the counts, with the wanted numbers set.
std::string report(const std::string& header, const Counts& n, int wanted_uls = 0, int wanted_posts = 0) {
  static unsigned char mem[512 * 1024];
  wuls = static_cast<std::int16_t>(wanted_uls);
  wposts = static_cast<std::int16_t>(wanted_posts);
  dos::DosTextReader fp3;
  fp3.attach_memory(reinterpret_cast<const unsigned char*>(header.data()), header.size());
  dos::DosTextWriter fp2;
  fp2.attach_memory(mem, sizeof mem);
  write_report(fp2, fp3, n);
  EXPECT_TRUE(fp2.close());
  return std::string(reinterpret_cast<char*>(mem), fp2.memory_used());
}

// Everything after the title line and before the axis line.
std::string bars(const std::string& text) {
  std::size_t from = text.find(Title) + Title.size();
  return text.substr(from, text.find(Axis) - from);
}

// The report built by hand, which other tests and the fuzz target check the
// writer against, is the golden file for the worked example; the summary
// line built by hand names every count.
TEST(Report, HandBuiltReportIsTheWorkedExample) {
  EXPECT_EQ(expected_report(Header, LogCounts, 1, 5), Report);
  EXPECT_EQ(report(Header, LogCounts, 1, 5), Report);
  for (long Counts::*count : CountFields) {
    Counts n;
    n.*count = 12345;
    EXPECT_NE(summary_line(n).find(": 12345"), std::string::npos) << summary_line(n);
  }
}

TEST(Report, AllZeroHasEmptyBarsAndNoNotices) {
  std::string empty_bars;
  for (const Bar& bar : Bars) empty_bars += bar.label + "( 0) \xB3"s + BarEnd;
  EXPECT_EQ(report("", Counts{}), Title + empty_bars + Axis + Credit);
}

// Each bar in turn with the count of the case, the others with counts of
// their own (7, 8, ...).
TEST(Report, LabelsAreSignedAtLeastTwoWideAndBarsCountCells) {
  const struct {
    long count;
    std::string label;
    int cells;
  } cases[] = {
      {7, " 7", 7},          {0, " 0", 0},         {99, "99", 99},
      {123, "123", 123},     // one column wider, never cut
      {-4, "-4", 0},         {-32768, "-32768", 0},  // negative: minus sign, no cells
      {1, " 1", 1},          {40000, "40000", 40000},
  };
  for (const auto& k : cases) {
    for (const Bar& shown : Bars) {
      Counts n;
      std::string want;
      long other = 7;
      for (const Bar& bar : Bars) {
        if (&bar == &shown) {
          n.*bar.count = k.count;
          want += bar.label + ("(" + k.label + ") \xB3") + cells(k.cells) + BarEnd;
        } else {
          n.*bar.count = other;
          want += bar_line(bar.label, other++);
        }
      }
      EXPECT_EQ(bars(report("", n)), want) << shown.label << k.count;
    }
  }
}

TEST(Report, NoticesFollowTheAxisWhenCountsFallShort) {
  const struct {
    long uls, posts;
    int wuls, wposts;
    std::string notices;
  } cases[] = {
      {3, 5, 3, 5, ""},                            // equal: nothing wanted
      {2, 5, 3, 5, UploadsWanted},                 // one upload short
      {3, 4, 3, 5, PostsWanted},                   // one post short
      {2, 4, 3, 5, UploadsWanted + PostsWanted},   // both, uploads first
      {4, 6, 3, 5, ""},                            // above
      {-2, -2, -1, -1, UploadsWanted + PostsWanted},  // signed comparison
      {0, 0, -1, -5, ""},                          // negative wanted numbers want nothing
      {32767, 0, 32767, 0, ""},
      {40000, 0, 32767, 0, ""},  // a count past the 16-bit range is not short
  };
  for (const auto& k : cases) {
    std::string text = report("", k.uls * OneUpload + k.posts * OnePost, k.wuls, k.wposts);
    std::size_t after_axis = text.find(Axis) + Axis.size();
    EXPECT_EQ(text.substr(after_axis), k.notices + Credit) << k.uls << "/" << k.wuls << " " << k.posts << "/"
                                                            << k.wposts;
  }
}

TEST(Report, HeaderPictureIsCopiedAsADosTextStream) {
  const struct {
    const char* what;
    std::string header;
    std::string copied;
  } cases[] = {
      {"CR LF line ends", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"bare LF line ends", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"a lone CR is dropped", "one\rtwo\n", "onetwo\r\n"},
      {"nothing from 0x1A on", "Welcome\r\n\x1a" "after\r\n", "Welcome\r\n"},
      {"0xFF is copied, and what follows", "a\xff" "b\n", "a\xff" "b\r\n"},
      {"ESC sequences are copied", "\x1b[1;33mHi\x1b[0m\n", "\x1b[1;33mHi\x1b[0m\r\n"},
      {"NUL is data", "a\0b"s, "a\0b"s},
      {"empty header", "", ""},
      {"no final line break", "Last line", "Last line"},
      {"only 0x1A", "\x1a\x1a", ""},
  };
  for (const auto& k : cases) {
    std::string text = report(k.header, Counts{});
    EXPECT_EQ(text.substr(0, text.find(Title)), k.copied) << k.what;
    EXPECT_EQ(text.substr(k.copied.size(), Title.size()), Title) << k.what;  // follows at once
  }
}

TEST(Report, LongHeaderIsCopiedWhole) {
  std::string header;
  for (int i = 0; i < 3000; ++i) header += std::string(1, static_cast<char>(i % 256 == 0x1a ? 'z' : i % 256));
  std::string expected;
  for (char b : header) {
    if (b == '\r') continue;
    if (b == '\n') expected += '\r';
    expected += b;
  }
  EXPECT_EQ(report(header, Counts{}).substr(0, expected.size() + Title.size()), expected + Title);
}

}  // namespace
