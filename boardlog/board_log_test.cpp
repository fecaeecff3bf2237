// SPDX-License-Identifier: GPL-2.0-or-later
// The conversion of a board's records in memory: each line type of a
// format, line ends, blank, short and long lines, and the record lines made.
// The Synchronet lines follow sbbs_t::logline ("%-2.2s %s" and CR LF,
// src/sbbs3/logfile.cpp of github.com/SynchronetBBS/sbbs) and the call line
// of sbbs_t::answer (src/sbbs3/answer.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "board_log.h"

namespace {

using boardlog::SynchronetFormat;
using boardlog::Tally;

// Cuts the log at each CR LF and returns the lines without it. An empty log gives no lines; a tail
// without CR LF fails the expectation and is left out.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // EXPECT_NE reports but does not stop the function. Without this break, npos + 2 would wrap
    // round to 1 and the loop would read the log again from its second character.
    if (end == std::string::npos) break;
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// One source line and the counts it must give. Four zeros mean a line that belongs to the format
// but is no event, so it is neither counted nor skipped.
struct LineCase {
  const char* note;
  std::string line;  // without its line end
  long downloads, uploads, posts, skipped;
};

// Runs every case with each of three line ends. The type must match in case and be followed by a
// blank: "D- " with nothing after it is a download, while "D-" alone is foreign.
TEST(Synchronet, EachLineTypeCountsAsTheBoardMeansIt) {
  const LineCase cases[] = {
      {"a download", "D- downloaded GAME.ZIP (1024 bytes) from Main Games", 1, 0, 0, 0},
      {"a QWK packet downloaded", "D- downloaded QWK packet", 1, 0, 0, 0},
      {"an upload", "U+ uploaded NEW.ZIP (99 bytes) to Main Uploads", 0, 1, 0, 0},
      {"a REP packet", "U+ Uploaded REP packet", 0, 1, 0, 0},
      {"a post", "P+ posted to All on Local General", 0, 0, 1, 0},
      {"a line type with an empty text", "D- ", 1, 0, 0, 0},
      {"a download attempt", "D! attempted to download GAME.ZIP", 0, 0, 0, 0},
      {"an upload attempt", "U! attempted to upload REP packet", 0, 0, 0, 0},
      {"a post error", "P! failed to post", 0, 0, 0, 0},
      {"a removal", "U- removed OLD.ZIP", 0, 0, 0, 0},
      {"a post removed", "P- deleted a message", 0, 0, 0, 0},
      {"a logon", "++ (0001)  Sysop                      Logon 1 - 1", 0, 0, 0, 0},
      {"a continuation", "   Read: 12 messages", 0, 0, 0, 0},
      {"the call line", "@  09:14p  Fri Dec 25 2026            Node   1", 0, 0, 0, 0},
      {"lower case", "d- downloaded GAME.ZIP", 0, 0, 0, 0},
      {"no blank after the type", "D-downloaded GAME.ZIP", 0, 0, 0, 1},
      {"the type alone", "D-", 0, 0, 0, 1},
      {"one character", "D", 0, 0, 0, 1},
      {"a control character in the type", "\x01- hello", 0, 0, 0, 1},
      {"a foreign line", "2026-12-25 21:00 user downloaded x", 0, 0, 0, 1},
  };
  // With the empty ending no line feed ever arrives, so the line is handed over by the splitter's
  // finish() instead of feed().
  for (const char* ending : {"\r\n", "\n", ""}) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(std::string(c.note) + (*ending == '\r' ? ", CR LF" : *ending ? ", LF" : ", no line end"));
      // A new format for each case keeps the stamp of the call line's case from reaching the cases
      // after it.
      SynchronetFormat format;
      std::string log;
      const std::string source = c.line + ending;
      const Tally t = boardlog::convert_memory(format, source.data(), source.size(), log);
      EXPECT_EQ(t.downloads, c.downloads);
      EXPECT_EQ(t.uploads, c.uploads);
      EXPECT_EQ(t.posts, c.posts);
      EXPECT_EQ(t.skipped, c.skipped);
      const auto lines = lines_of(log);
      // A record line is made for each counted event and for nothing else, so the three counts add
      // up to the number of lines.
      ASSERT_EQ(static_cast<long>(lines.size()), c.downloads + c.uploads + c.posts);
      for (const std::string& line : lines) {
        EXPECT_GE(line.size(), 33u);
        EXPECT_LE(line.size(), boardlog::MaxRecordLength);
        // The source text starts at index 27: 21 stamp characters, 5 of the event word and a
        // blank. Both sides are limited, because a short line is padded: "D- " ends at 30 and is
        // filled up to 33.
        EXPECT_EQ(line.substr(27, c.line.size()), c.line.substr(0, line.size() - 27));
      }
    }
  }
}

// One format object reads all eleven lines, so each record takes its stamp from the latest call
// line above it. The "@+" line leaves that stamp as it is, and the broken call line blanks it.
TEST(Synchronet, RecordLinesCarryTheCallsDateTimeAndNode) {
  const std::string source =
      "D- before any call line\r\n"
      "@  09:14p  Fri Dec 25 2026            Node   7\r\n"
      "@+ Telnet  host.example [192.0.2.1]\r\n"
      "D- downloaded GAME.ZIP (1024 bytes) from Main Games\r\n"
      "\r\n"
      "@  12:05a  Sat Dec 26 2026            Node  12\r\n"
      "U+ uploaded NEW.ZIP (99 bytes) to Main Uploads\r\n"
      "@  23:59  Sat Dec 26 2026            Node 250\r\n"
      "P+ posted to All on Local General\r\n"
      "@  not a time\r\n"
      "P+ after a broken call line\r\n";
  SynchronetFormat format;
  std::string log;
  const Tally t = boardlog::convert_memory(format, source.data(), source.size(), log);
  EXPECT_EQ(t.skipped, 0);
  // The empty line is counted as blank and not as skipped, and it does not end the call.
  EXPECT_EQ(t.blank, 1);
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "                     Downl D- before any call line");
  // 09:14p becomes 21:14, and node 7 is written with a leading zero to fill its two characters.
  EXPECT_EQ(lines[1], "12/25/26 21:14    07 Downl D- downloaded GAME.ZIP (1024 bytes) from Main Games");
  // 12:05a is five minutes past midnight, hence 00:05.
  EXPECT_EQ(lines[2], "12/26/26 00:05    12 Uploa U+ uploaded NEW.ZIP (99 bytes) to Main Uploads");
  // A time without "a" or "p" is taken as it stands. Node 250 does not fit two digits, so its
  // field stays blank while the date and time are kept.
  EXPECT_EQ(lines[3], "12/26/26 23:59       Poste P+ posted to All on Local General");
  EXPECT_EQ(lines[4], "                     Poste P+ after a broken call line");
}

// The first line is far longer than KeptBytes, yet still counts as one download. The literal is
// split before "c" because "\x1Ac" would be read as a single, longer hex escape.
TEST(Synchronet, LongLinesAreCutAndControlBytesBlanked) {
  const std::string text = "D- downloaded " + std::string(100000, 'x') + "\r\n" + "U+ a\rb\x1A" + "c\r\n";
  SynchronetFormat format;
  std::string log;
  const Tally t = boardlog::convert_memory(format, text.data(), text.size(), log);
  EXPECT_EQ(t.downloads, 1);
  EXPECT_EQ(t.uploads, 1);
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), boardlog::MaxRecordLength);
  // Each control byte is replaced by one blank, so the text keeps its length. The inner CR stays
  // in the line until then, since only a CR right before the line feed is taken off.
  EXPECT_EQ(lines[1], "                     Uploa U+ a b c");
}

// foreign() needs at least one skipped line and no line of the format. Blank lines do not count
// either way: "\nhello\n\n" has three lines, two blank and one skipped, and is foreign.
TEST(Synchronet, ForeignEmptyAndBlankSources) {
  const struct {
    const char* note;
    std::string source;
    bool foreign;
  } cases[] = {
      {"empty", "", false},
      {"blank lines alone", "\r\n\n\r\n", false},
      {"foreign lines", "hello world\nsecond line\n", true},
      {"foreign lines and blanks", "\nhello\n\n", true},
      {"one line of the format among foreign ones", "hello\n++ logon\nworld\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    SynchronetFormat format;
    std::string log;
    EXPECT_EQ(boardlog::convert_memory(format, c.source.data(), c.source.size(), log).foreign(), c.foreign);
  }
}

// The log must not depend on where the blocks are cut. The 303-byte second line exceeds KeptBytes,
// and the sizes 127, 128 and 129 lie around that limit.
TEST(LineSplitter, LinesAcrossBlocksOfAnySize) {
  const std::string source = "D- one\r\nU+ " + std::string(300, 'y') + "\r\n\r\nP+ three";
  std::string whole;
  {
    SynchronetFormat format;
    boardlog::convert_memory(format, source.data(), source.size(), whole);
  }
  // With blocks of one byte, each CR and its line feed arrive in separate calls, so the splitter
  // has to remember the last byte between them.
  for (std::size_t block : {1u, 2u, 3u, 7u, 64u, 127u, 128u, 129u}) {
    SCOPED_TRACE(block);
    SynchronetFormat format;
    Tally tally;
    std::string log;
    auto put = [&log](const char* line, std::size_t length) { log.append(line, length).append("\r\n"); };
    // The converter holds references only, so format, tally and put must outlive it.
    boardlog::Converter<decltype(put)> convert{format, tally, put};
    boardlog::LineSplitter splitter;
    for (std::size_t at = 0; at < source.size(); at += block)
      splitter.feed(source.data() + at, std::min(block, source.size() - at), convert);
    // "P+ three" has no line feed and comes out only here. Without this call the log would lack
    // its last record.
    splitter.finish(convert);
    EXPECT_EQ(log, whole);
    // Three records and the blank line between the second and the third.
    EXPECT_EQ(tally.lines, 4);
    EXPECT_EQ(tally.downloads + tally.uploads + tally.posts, 3);
  }
}

TEST(Synchronet, TodaysLogNameIsInLocalTime) {
  // 2026-12-24 21:33:20 UTC: still the 24th in UTC, the 25th nine hours east.
  const char* old = getenv("TZ");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has
  // changed TZ.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(boardlog::synchronet_log_name(1798148000), "122426.log");
  // POSIX gives the offset with its sign turned round, so "JST-9" is nine hours east of UTC:
  // 21:33:20 on the 24th becomes 06:33:20 on the 25th.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(boardlog::synchronet_log_name(1798148000), "122526.log");
  // Puts the zone back for the tests that follow in the same process; a TZ that was not set is
  // removed, not left empty.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
