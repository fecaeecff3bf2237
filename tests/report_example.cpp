// report_example OUT
//
// Runs a configured copy of the built quorvane on the worked example (its
// log, header picture and wanted numbers) and copies the report it writes
// to OUT: the report for the terminal test and for the README picture.
#include <cstdio>

#include "run_program.h"
#include "worked_example.h"

using namespace testing_support;

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_example OUT\n");
    return 2;
  }
  ScratchDir dir;
  write_file(dir / "activity.log", worked_example::Log);
  write_file(dir / "header.ans", worked_example::Header);
  make_configured_quorvane(dir / "quorvane", dir / "activity.log", dir / "report.ans", dir / "header.ans");
  RunResult r = run(dir / "quorvane", {worked_example::WantedPosts, worked_example::WantedUploads});
  if (r.status != 0) {
    std::fprintf(stderr, "quorvane ended with status %d: %s\n", r.status, r.out.c_str());
    return 1;
  }
  write_file(argv[1], read_file(dir / "report.ans"));
  return 0;
}
