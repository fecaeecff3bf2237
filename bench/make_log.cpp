// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a synthetic board activity log for benchmarks and size tests.
//
//   make_log FILE SIZE_MB [LINE_LENGTH]   about SIZE_MB MiB, a tenth-cycle mix
//   make_log FILE --lines N               N lines, three in seven of them records
//
// Lines end in CR LF. Characters 1 to 21 are the date, time and node
// ("12/22/26 09:14:03 01 "), characters 22 on the event, so the record words
// stand where quorvane looks for them. The first form cycles through ten
// events with other events and short lines around the records; with
// LINE_LENGTH, every line is padded or cut to that many characters. The
// second cycles through seven events, three of them records, about 54 bytes
// a line, as a busy board's log. Prints the expected counts as quorvane's
// summary (with a plain line feed), the record lines counted by quorvane's
// own table of record words.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_record.h"
#include "quorvane.h"
#include "worked_example.h"

int main(int argc, char* argv[]) {
  const bool by_lines = argc == 4 && std::strcmp(argv[2], "--lines") == 0;
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_log FILE SIZE_MB [LINE_LENGTH] | make_log FILE --lines N\n");
    return 2;
  }
  const long long target_bytes = by_lines ? 0 : std::atoll(argv[2]) * 1024 * 1024;
  const long long target_lines = by_lines ? std::atoll(argv[3]) : 0;
  const long line_length = !by_lines && argc > 3 ? std::atol(argv[3]) : 0;
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  static const char* const tenths[] = {
      "Downloaded QVSTAT15.ZIP (212,880 bytes)",  // download
      "Logon: Grimwalder (2400 baud)",
      "Uploaded NEWART.ZIP (48,112 bytes)",        // upload
      "Read message 1042 in General",
      "Posted message 1043 in General",            // post
      "Added HOTFILE.ARJ to file area 3",          // upload
      "downloaded lowercase does not count",
      "Paged sysop",
      "Logoff (12 minutes)",
      "Downloaded DOOMWAD.ZIP (1,018,442 bytes)",  // download
  };
  static const char* const sevenths[] = {
      "Downloaded QVSTAT15.ZIP (212,880 bytes)",   // download
      "Logon: Grimwalder (2400 baud)",
      "Uploaded NEWART.ZIP (48,112 bytes)",     // upload
      "Read message 1042 in General",
      "Posted message 1043 in General",       // post
      "Paged sysop for a chat (9 m)",
      "Logoff after 12 minutes, bye",
  };
  const char* const* events = by_lines ? sevenths : tenths;
  const int kinds = by_lines ? 7 : 10;
  long long written = 0, n = 0;
  Counts counts;
  char line[64];
  std::string padded;
  while (by_lines ? n < target_lines : written < target_bytes) {
    int k = static_cast<int>(n % kinds);
    int h = static_cast<int>(n / 3600 % 24), m = static_cast<int>(n / 60 % 60), s = static_cast<int>(n % 60);
    std::snprintf(line, sizeof line, "12/22/26 %02d:%02d:%02d %02d ", h, m, s, static_cast<int>(n % 4 + 1));
    std::string text = std::string(line) + events[k];
    if (!by_lines && n % 97 == 0) text = "---- maintenance ----";  // a short line
    if (line_length > 0) text.resize(line_length, '.');
    if (text.size() >= RecordLength) {
      const std::string field = text.substr(EventOffset, EventLength);
      for (const RecordWord& r : RecordWords) counts.*r.count += field == r.word;
    }
    text += "\r\n";
    std::fwrite(text.data(), 1, text.size(), f);
    written += static_cast<long long>(text.size());
    ++n;
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(worked_example::summary_line_lf(counts).c_str(), stdout);
  return 0;
}
