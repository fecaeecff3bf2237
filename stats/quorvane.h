// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane, the statistics generator: the run and log tally, the record
// tests and the report writer, with the globals they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace dos {
class DosTextReader;
}

/// Line buffer: the current log line as read (at most its first 80 bytes).
extern char c[80];
/// Wanted number of posts and of uploads, from the command line.
extern std::int16_t wposts;
extern std::int16_t wuls;

/// The counts of the log tally, wider than 16 bits so that a busy log never
/// wraps them. Made with every count given, or with none (all zero).
struct Counts {
  long dls = 0, uls = 0, posts = 0;

  Counts() = default;
  Counts(long downloads, long uploads, long message_posts) : dls(downloads), uls(uploads), posts(message_posts) {}

  Counts& operator+=(const Counts& more);
  friend Counts operator+(Counts a, const Counts& b) { return a += b; }
  bool operator==(const Counts&) const = default;
};

/// Every count of Counts, in the order of the summary line and the report.
inline constexpr long Counts::*CountFields[] = {&Counts::dls, &Counts::uls, &Counts::posts};

inline Counts& Counts::operator+=(const Counts& more) {
  for (long Counts::*count : CountFields) this->*count += more.*count;
  return *this;
}

/// What `times` lines that count `one` each count.
inline Counts operator*(long times, const Counts& one) {
  Counts n;
  for (long Counts::*count : CountFields) n.*count = times * (one.*count);
  return n;
}

namespace counts_detail {
template <std::size_t... I>
constexpr bool made_of(std::index_sequence<I...>) {
  return std::is_constructible_v<Counts, decltype(long(I))...>;
}
}  // namespace counts_detail
// A count added to Counts is in CountFields, and one is made with it given.
inline constexpr std::size_t CountsKinds = std::size(CountFields);
static_assert(sizeof(Counts) == CountsKinds * sizeof(long), "every count of Counts is in CountFields");
static_assert(counts_detail::made_of(std::make_index_sequence<CountsKinds>()) &&
                  !counts_detail::made_of(std::make_index_sequence<CountsKinds - 1>()),
              "Counts is made with every count given");

/// The record words: an event field (characters 22 to 26 of a record
/// line) holding one of these, byte for byte, is a record that adds one to
/// its count. The record tests are read from this table, in its order.
struct RecordWord {
  const char* word;
  long Counts::*count;
};
inline constexpr RecordWord RecordWords[] = {
    {"Downl", &Counts::dls},    // a download
    {"Added", &Counts::uls},    // an upload
    {"Uploa", &Counts::uls},    // an upload
    {"Poste", &Counts::posts},  // a message post
};

/// The record tests: 1 when characters 22 to 26 of the line in `c` hold a
/// record word of downloads; of uploads; of message posts; else 0.
int dl();
int ul();
int post();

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

/// Writes the report file for the counts; returns the exit status.
int output(const Counts& n);

/// One line on standard error naming the file `path` (as its slot holds
/// it) and the system's reason `err` (an errno value), beside a failure's
/// message on standard output.
void say_why(const char* path, int err);
