// The activity log's records. A line of at least 33 characters is a record
// line; characters 22 to 26 (c[21] to c[25]) are its event field:
//
//   "Downl"            a download         counted by dl
//   "Added", "Uploa"   an upload          counted by ul
//   "Poste"            a message post     counted by post
//
// The log tally reads the log into c one line at a time and gives each
// record line to the three record tests.
#include <cstring>

#include "dos_text.h"
#include "quorvane.h"

thread_local char c[80];
std::int16_t wposts;
std::int16_t wuls;

static int event_is(const char* word) { return std::memcmp(c + 21, word, 5) == 0; }

int dl() { return event_is("Downl"); }

int ul() { return event_is("Added") || event_is("Uploa"); }

int post() { return event_is("Poste"); }

namespace {

// The counts of one part of the log.
struct Counts {
  long dls = 0, uls = 0, posts = 0;
  Counts& operator+=(const Counts& more) {
    dls += more.dls;
    uls += more.uls;
    posts += more.posts;
    return *this;
  }
};

// The line loop, over the whole log or one part of it (on the thread that
// reads that part, into that thread's c). The counts are locals, so that
// they stay in registers while the lines go through c.
Counts count_lines(dos::DosTextReader& fp) {
  long dls = 0, uls = 0, posts = 0;
  bool ended = false;
  while (!ended) {
    // i: the positions of c the line used, its characters and its line feed.
    std::size_t i = fp.read_line(c, sizeof c, ended);
    if (i > 33) {
      dls += dl();
      uls += ul();
      posts += post();
    }
  }
  return {dls, uls, posts};
}

}  // namespace

void tally(dos::DosTextReader& fp, long& dls, long& uls, long& posts, const dos::PartPlan& plan) {
  const Counts n = fp.read_in_parts<Counts>(count_lines, plan);
  dls += n.dls;
  uls += n.uls;
  posts += n.posts;
}

void tally(dos::DosTextReader& fp, long& dls, long& uls, long& posts) { tally(fp, dls, uls, posts, dos::PartPlan{}); }

std::int16_t to_int16(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned value = 0;  // kept modulo 65536 as it grows
  for (; *text >= '0' && *text <= '9'; ++text) value = (value * 10 + (*text - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<std::int16_t>(value);
}
