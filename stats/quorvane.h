// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane, the statistics generator: the run and log tally, the record
// tests and the report writer, with the globals they share.
#pragma once

#include <cstdint>

namespace dos {
class DosTextReader;
}

/// Line buffer: the current log line as read (at most its first 80 bytes).
extern char c[80];
/// Wanted number of posts and of uploads, from the command line.
extern std::int16_t wposts;
extern std::int16_t wuls;

/// The record tests: 1 when characters 22 to 26 of the line in `c` are
/// "Downl"; "Added" or "Uploa"; "Poste"; else 0.
int dl();
int ul();
int post();

/// The counts of the log tally, wider than 16 bits so that a busy log never
/// wraps them.
struct Counts {
  long dls = 0, uls = 0, posts = 0;
  Counts& operator+=(const Counts& more) {
    dls += more.dls;
    uls += more.uls;
    posts += more.posts;
    return *this;
  }
  bool operator==(const Counts&) const = default;
};

/// The line loop: reads `fp` line by line into `c` to the end of its data
/// and gives every line of at least 33 characters to `dl`, `ul` and `post`,
/// counting what they find.
Counts count_records(dos::DosTextReader& fp);
/// The log tally: count_records over the whole log. A large log file is
/// read in parts, each by count_records in a process of its own
/// (activity_log/log_tally.h).
Counts tally(dos::DosTextReader& fp);

/// An argument as a decimal number: leading white space skipped, one
/// optional sign, the digits up to the first non-digit (none gives 0), the
/// value reduced to 16 bits two's complement.
std::int16_t to_int16(const char* text);

/// Writes the report file for the three counts; returns the exit status.
int output(long dls, long uls, long posts);
