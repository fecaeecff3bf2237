// SPDX-License-Identifier: GPL-2.0-or-later
// The worked example of the report: a header picture "Welcome" with a CR LF,
// a 0x1A and bytes after it; a log with 3 downloads, no upload and 2 posts;
// 5 posts and 1 upload wanted. The report it gives, twelve lines of CR LF
// and 376 bytes, is the golden file of the report writer.
//
// Beside it, the console's summary line and the report put together by hand
// for any counts and header picture, for the tests and fuzz targets that
// check the program against them: with the program's writer, this is the
// one place that knows the layout of either, and it shares no code with it.
#pragma once

#include <cstdio>
#include <string>

#include "quorvane.h"

namespace worked_example {

using namespace std::string_literals;

inline const std::string Header = "Welcome\r\n\x1a" "after the end of the picture\r\n";

// Record lines of 33 characters with the event at characters 22 to 26.
inline const std::string Log =
    "12/22/26 09:14:03 KR Downl FILE1.\r\n"
    "12/22/26 09:15:10 KR Poste Msg 11\r\n"
    "12/22/26 09:16:44 KR Downl FILE2.\r\n"
    "12/22/26 09:17:02 KR Logon 33 cps\r\n"
    "12/22/26 09:18:30 KR Downl FILE3.\r\n"
    "12/22/26 09:19:12 KR Poste Msg 12\r\n";

inline const char* const WantedPosts = "5";
inline const char* const WantedUploads = "1";

/// What one record line of each kind counts: a test's log of such lines
/// counts their sum (OneDownload + 2 * OnePost).
inline const Counts OneDownload(1, 0, 0), OneUpload(0, 1, 0), OnePost(0, 0, 1);

/// The worked example's counts.
inline const Counts LogCounts = 3 * OneDownload + 2 * OnePost;

/// The summary line for `n` as quorvane's console gives it, CR LF and all.
inline std::string summary_line(const Counts& n) {
  char text[128];
  std::snprintf(text, sizeof text, "DLS: %ld ULS: %ld POST: %ld\r\n", n.dls, n.uls, n.posts);
  return text;
}

inline const std::string Summary = summary_line(LogCounts);

/// The summary line for `n` with a plain line feed for its CR LF, as the
/// benchmarks print what quorvane should say once a terminal or `tr -d '\r'`
/// has dropped the carriage return.
inline std::string summary_line_lf(const Counts& n) {
  std::string line = summary_line(n);
  line.replace(line.size() - 2, 2, "\n");
  return line;
}

inline constexpr char ReportBytes[] =
    "Welcome\r\n"
    "\x1b[40m\x1b[0;1mToday's Stats\r\n"
    "\r\n"
    "Downloads: ( 3) \xB3\x1b[44m \x1b[44m \x1b[44m \x1b[40m\r\n"
    "  Uploads: ( 0) \xB3\x1b[40m\r\n"
    "    Posts: ( 2) \xB3\x1b[44m \x1b[44m \x1b[40m\r\n"
    "                \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r\n"
    "                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\r\n"
    "                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\r\n"
    "\r\n"
    "\r\n"
    "                         Quorvane 1.50 by KRT Software\r\n";
static_assert(sizeof ReportBytes - 1 == 376, "the worked example's report is 376 bytes");
inline const std::string Report(ReportBytes, sizeof ReportBytes - 1);

// The report's lines, as a caller's terminal receives them.
inline const std::string Title = "\x1b[40m\x1b[0;1mToday's Stats\r\n\r\n";
inline const std::string Cell = "\x1b[44m ";
inline const std::string BarEnd = "\x1b[40m\r\n";
inline const std::string Axis = std::string(16, ' ') + "\xC0" + std::string(46, '\xC4') + "\r\n";
inline const std::string UploadsWanted = "                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\r\n";
inline const std::string PostsWanted = "                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\r\n";
inline const std::string Credit = "\r\n\r\n" + std::string(25, ' ') + "Quorvane 1.50 by KRT Software\r\n";

/// `n` bar cells (none for n of 0 or less).
inline std::string cells(long n) {
  std::string s;
  for (long i = 0; i < n; ++i) s += Cell;
  return s;
}

/// One bar line: the label, the count at least two wide, the cells.
inline std::string bar_line(const char* label, long count) {
  char text[64];
  std::snprintf(text, sizeof text, "%s(%2ld) \xB3", label, count);
  return text + cells(count) + BarEnd;
}

/// The header picture as the report copies it: up to its first 0x1A, CRs
/// dropped, every LF as CR LF.
inline std::string header_copy(const std::string& header) {
  std::string out;
  for (char b : header) {
    if (b == '\x1a') break;
    if (b == '\r') continue;
    if (b == '\n') out += '\r';
    out += b;
  }
  return out;
}

/// The report's bars, in their order: the label and the count each shows.
struct Bar {
  const char* label;
  long Counts::*count;
};
inline const Bar Bars[] = {
    {"Downloads: ", &Counts::dls},
    {"  Uploads: ", &Counts::uls},
    {"    Posts: ", &Counts::posts},
};

/// The bar lines of the counts `n`.
inline std::string bar_lines(const Counts& n) {
  std::string text;
  for (const Bar& bar : Bars) text += bar_line(bar.label, n.*bar.count);
  return text;
}

/// The whole report for `header` and the counts, the wanted numbers as
/// quorvane holds them (16-bit).
inline std::string expected_report(const std::string& header, const Counts& n, long wanted_uploads,
                                   long wanted_posts) {
  std::string text = header_copy(header) + Title + bar_lines(n) + Axis;
  if (n.uls < wanted_uploads) text += UploadsWanted;
  if (n.posts < wanted_posts) text += PostsWanted;
  return text + Credit;
}

}  // namespace worked_example
