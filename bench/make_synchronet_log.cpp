// SPDX-License-Identifier: GPL-2.0-or-later
// make_synchronet_log FILE --lines N: a Synchronet daily log of N CR LF
// lines, calls one after another as the board appends them (the line forms
// of sbbs_t::logline and sbbs_t::answer, src/sbbs3/logfile.cpp and
// answer.cpp of github.com/SynchronetBBS/sbbs), then prints what quorvane
// should count in the converted log, as its summary line (with a plain
// line feed): "DLS: d ULS: u POST: p", every other count 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvane.h"
#include "worked_example.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[2], "--lines") != 0) {
    std::fprintf(stderr, "usage: make_synchronet_log FILE --lines N\n");
    return 2;
  }
  const long lines = std::atol(argv[3]);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  static char buf[1 << 16];
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  // One call: 12 lines, 4 downloads, 2 uploads, 2 posts, and the types that
  // do not count.
  static const char* const call[] = {
      "@  %02d:%02dp  Fri Dec 25 2026            Node %3d\r\n",
      "@+ Telnet  caller%d.example [192.0.2.%d]\r\n",
      "++ (%04d)  Caller                     Logon 12 - 3\r\n",
      "D- downloaded GAME%d.ZIP (1048576 bytes) from Main Games\r\n",
      "D- downloaded QWK packet\r\n",
      "U+ uploaded NEW%d.ZIP (2048 bytes) to Main Uploads\r\n",
      "P+ posted to All on Local General\r\n",
      "D! attempted to download BIG%d.ZIP\r\n",
      "   Read: %d messages\r\n",
      "D- downloaded DOC%d.TXT (4096 bytes) from Main Docs\r\n",
      "U+ Uploaded REP packet\r\n",
      "P+ posted QWK message on Local General\r\n",
      "D- downloaded GAME%d.ZIP (1048576 bytes) from Main Games\r\n",
      "@- 09:31p  T: 17   R: 12   P:  1   E:  0   F:  0   U:   2k 1   D:   1M 1\r\n",
  };
  const int n = sizeof call / sizeof call[0];
  Counts counts;
  for (long i = 0; i < lines; ++i) {
    const char* form = call[i % n];
    const int k = static_cast<int>(i % 1000);
    if (form[0] == '@' && form[1] == ' ')
      std::fprintf(f, form, k % 12 + 1, k % 60, k % 200 + 1);
    else if (std::strstr(form, "%d") && std::strstr(form, "192.0.2"))
      std::fprintf(f, form, k, k % 250);
    else
      std::fprintf(f, form, k);
    if (form[0] == 'D' && form[1] == '-') ++counts.dls;
    if (form[0] == 'U' && form[1] == '+') ++counts.uls;
    if (form[0] == 'P' && form[1] == '+') ++counts.posts;
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(worked_example::summary_line_lf(counts).c_str(), stdout);
  return 0;
}
