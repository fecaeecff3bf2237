// quorvane, the statistics generator: the run and log tally, the record
// tests and the report writer, with the globals they share.
#pragma once

#include <cstdint>

namespace dos {
class DosTextReader;
struct PartPlan;
}

/// Line buffer: the current log line as read (at most its first 80 bytes).
/// Each thread that reads a part of the log has its own.
extern thread_local char c[80];
/// Wanted number of posts and of uploads, from the command line.
extern std::int16_t wposts;
extern std::int16_t wuls;

/// The record tests: 1 when characters 22 to 26 of the line in `c` are
/// "Downl"; "Added" or "Uploa"; "Poste"; else 0.
int dl();
int ul();
int post();

/// The log tally: reads `fp` line by line into `c` to the end of its data
/// and gives every line of at least 33 characters to `dl`, `ul` and `post`,
/// adding what they return to `dls`, `uls` and `posts`. The counts are wider
/// than 16 bits so that a busy log never wraps them. A large log file is
/// read in parts on several threads (dos_text.h), each part line by line
/// into its thread's `c` by the same loop; `plan` (tests and fuzzing) says
/// how it is cut, and the default reads one part for each processor.
void tally(dos::DosTextReader& fp, long& dls, long& uls, long& posts);
void tally(dos::DosTextReader& fp, long& dls, long& uls, long& posts, const dos::PartPlan& plan);

/// An argument as a decimal number: leading white space skipped, one
/// optional sign, the digits up to the first non-digit (none gives 0), the
/// value reduced to 16 bits two's complement.
std::int16_t to_int16(const char* text);

/// Writes the report file for the three counts; returns the exit status.
int output(long dls, long uls, long posts);
