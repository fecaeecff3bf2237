// SPDX-License-Identifier: GPL-2.0-or-later
// The activity log's records. A line of at least 33 characters is a record
// line; characters 22 to 26 (c[21] to c[25]) are its event field, and the
// record words it may hold are the table RecordWords (quorvane.h): dl, ul
// and post each look for the words of their own count.
//
// count_records reads a log into c one line at a time and gives each record
// line to the three record tests. tally hands the whole log to the reader's
// fast tally (activity_log/log_tally.h), which reads a large log file in parts and
// asks count_records what one record line of each event field counts.
#include "dos_text.h"
#include "log_record.h"
#include "log_tally.h"
#include "quorvane.h"

char c[80];
std::int16_t wposts;
std::int16_t wuls;

static_assert([] {
  for (const RecordWord& r : RecordWords) {
    std::size_t length = 0;
    while (r.word[length] != '\0') ++length;
    if (length != EventLength) return false;
  }
  return true;
}(), "a record word fills the event field");

// 1 when the event field of `c` holds a record word of `count`. (Unrolled,
// the words of other counts drop out as the program is compiled.)
static int event_is(long Counts::*count) {
  int found = 0;
#pragma GCC unroll 16
  for (const RecordWord& r : RecordWords)
    if (r.count == count) found |= has_event(c, r.word);
  return found;
}

int dl() { return event_is(&Counts::dls); }

int ul() { return event_is(&Counts::uls); }

int post() { return event_is(&Counts::posts); }

Counts count_records(dos::DosTextReader& fp) {
  long dls = 0, uls = 0, posts = 0;  // locals, so that they stay in registers
  bool ended = false;
  while (!ended) {
    const std::size_t length = fp.read_line(c, sizeof c, ended);
    if (length >= RecordLength) {
      dls += dl();
      uls += ul();
      posts += post();
    }
  }
  return Counts(dls, uls, posts);
}

Counts tally(dos::DosTextReader& fp) { return activity_log::tally_records(fp, count_records); }

std::int16_t to_int16(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned value = 0;  // kept modulo 65536 as it grows
  for (; *text >= '0' && *text <= '9'; ++text) value = (value * 10 + (*text - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<std::int16_t>(value);
}
