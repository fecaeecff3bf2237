// SPDX-License-Identifier: GPL-2.0-or-later
// report_example OUT
//
// Runs a configured copy of the built quorvane on the worked example (its
// log, header picture and wanted numbers) and copies the report it writes
// to OUT: the report for the terminal test and for the README picture.
#include <cstdio>

#include "quorvane_copy.h"
#include "worked_example.h"

using namespace testing_support;

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_example OUT\n");
    return 2;
  }
  QuorvaneScratch s;
  write_file(s.log, worked_example::Log);
  write_file(s.header, worked_example::Header);
  s.configure(s.log, s.report, s.header);
  RunResult r = s.run_copy({worked_example::WantedPosts, worked_example::WantedUploads});
  if (r.status != 0) {
    std::fprintf(stderr, "quorvane ended with status %d: %s\n", r.status, r.out.c_str());
    return 1;
  }
  write_file(argv[1], read_file(s.report));
  return 0;
}
