// SPDX-License-Identifier: GPL-2.0-or-later
// The report file, for display on the board (ANSI, code page 437):
//
//   the header picture, copied up to the end of its data
//   "\x1b[40m\x1b[0;1mToday's Stats\n\n"                    title line
//   "Downloads: (%2d) \xB3", "\x1b[44m " per download, "\x1b[40m\n"
//   "  Uploads: (%2d) \xB3", "\x1b[44m " per upload,   "\x1b[40m\n"
//   "    Posts: (%2d) \xB3", "\x1b[44m " per post,     "\x1b[40m\n"
//   16 blanks, 0xC0 (corner), 46 x 0xC4 (line), "\n"         axis line
//   "                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\n"  if uls < wuls
//   "                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\n"    if posts < wposts
//   "\n\n", 25 blanks, "Quorvane 1.50 by KRT Software\n"    credit line
//
// ESC [ 40 m black background, ESC [ 0;1 m reset then bold, ESC [ 44 m blue
// background, ESC [ 5;31 m blinking red. 0xB3 is the vertical line of a bar,
// 0xC0 and 0xC4 the corner and line of the axis. The labels are twelve
// characters up to the parenthesis, so for counts of -9 to 99 the vertical
// lines stand in column 17 above the corner.
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos_path.h"
#include "replace_file.h"
#include "quorvane.h"
#include "slots.h"

// A bar of `count` cells, none when it is 0 or less: the 6-byte cell laid
// down `count` times in one go.
static void bar(dos::DosTextWriter& fp2, long count) {
  static constexpr char cell[] = "\x1b[44m ";
  if (count > 0) fp2.repeat(cell, sizeof cell - 1, static_cast<std::size_t>(count));
}

bool write_report(dos::DosTextWriter& fp2, dos::DosTextReader& fp3, const Counts& n) {
  int c;
  for (long copied = 0; (c = fp3.get()) != dos::End; ++copied) {
    if (copied == HeaderLimit) return false;
    fp2.put(static_cast<unsigned char>(c));
  }

  fp2.printf("\x1b[40m\x1b[0;1mToday's Stats\n\n");
  fp2.printf("Downloads: (%2ld) \xB3", n.dls);
  bar(fp2, n.dls);
  fp2.printf("\x1b[40m\n");
  fp2.printf("  Uploads: (%2ld) \xB3", n.uls);
  bar(fp2, n.uls);
  fp2.printf("\x1b[40m\n");
  fp2.printf("    Posts: (%2ld) \xB3", n.posts);
  bar(fp2, n.posts);
  fp2.printf("\x1b[40m\n");

  fp2.printf("                \xC0");
  for (int i = 0; i < 46; i++) fp2.put(0xC4);
  fp2.printf("\n");

  if (n.uls < wuls) fp2.printf("                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\n");
  if (n.posts < wposts) fp2.printf("                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\n");
  fp2.printf("\n\n                         Quorvane " QUORVANE_VERSION " by KRT Software\n");
  return true;
}

void say_why(const char* path, int err) {
  dos::dos_stdout().flush();  // after the message it explains
  std::fprintf(stderr, "quorvane: %s: %s\n", path, std::strerror(err));
}

// Why a file was not opened: errno, or, where nothing set it, the one
// failure left, a path that names a directory (refused once it is open).
static int open_failure(int err) { return err != 0 ? err : EISDIR; }

int output(const Counts& n) {
  dos::DosTextWriter& out = dos::dos_stdout();
  static dos::DosTextWriter fp2;
  static dos::DosTextReader fp3;
  static replace::FileReplacement report;  // the new report, apart from the old one until it is whole

  // The report replaces the file it names: never when that is the log or the
  // header picture.
  if (dos::same_file(report_slot.data(), log_slot.data())) {
    out.printf("\nError Report and Log are one file\n");
    return 1;
  }
  if (dos::same_file(report_slot.data(), header_slot.data())) {
    out.printf("\nError Report and Header are one file\n");
    return 1;
  }
  // The header picture is opened before anything is created.
  errno = 0;
  const bool header_opened = fp3.open(header_slot.data());
  const int header_errno = errno;
  // The new report is composed whole before it touches the old one.
  errno = 0;
  const replace::FileReplacement::Begun begun = report.begin(dos::host_path(report_slot.data()));
  if (begun == replace::FileReplacement::Begun::LinkRefused) {
    out.printf("\nError Report link refused\n");
    say_why(report_slot.data(), errno != 0 ? errno : EACCES);
    return 1;
  }
  if (begun != replace::FileReplacement::Begun::Yes) {
    out.printf("\nError Opening file\n");
    say_why(report_slot.data(), open_failure(errno));
    return 1;
  }
  if (!header_opened) {
    report.abandon();
    out.printf("\nError Opening Darodida.ans\n");
    say_why(header_slot.data(), open_failure(header_errno));
    return 1;
  }
  fp2.attach(report.fd(), false);
  if (!write_report(fp2, fp3, n)) {
    report.abandon();
    out.printf("\nError Header picture too large\n");
    return 1;
  }
  // A full disk shows when the last of the report is written out.
  using Committed = replace::FileReplacement::Committed;
  errno = 0;
  const bool written = fp2.close();
  const Committed done = written ? report.commit() : Committed::Failed;
  const int write_errno = errno;
  report.abandon();
  if (written && done != Committed::Busy && !report.why().empty())
    std::fprintf(stderr, "quorvane: %s written in place: %s\n", report_slot.data(), report.why().c_str());
  if (done == Committed::Busy) {
    std::fprintf(stderr, "quorvane: %s is locked by another program; left as it was\n", report_slot.data());
    return 0;
  }
  if (done != Committed::Yes) {
    out.printf("\nError Writing file\n");
    say_why(report_slot.data(), write_errno != 0 ? write_errno : EIO);
    return 1;
  }
  return 0;
}
