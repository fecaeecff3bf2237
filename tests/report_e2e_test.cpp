// The report written by a run of quorvane: a copy of the built executable,
// its slots pointed at files in a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "run_program.h"
#include "worked_example.h"

using namespace testing_support;

namespace {

class ReportRun : public ::testing::Test, protected QuorvaneScratch {
 protected:
  ReportRun() {
    write_file(log, worked_example::Log);
    write_file(header, worked_example::Header);
  }
  // Points the copy at the log, `report_slot` and `header_slot`, and runs it
  // with the worked example's wanted numbers.
  RunResult run_with(const std::string& report_slot, const std::string& header_slot) {
    configure(log, report_slot, header_slot);
    return run(exe, {worked_example::WantedPosts, worked_example::WantedUploads}, "", dir.path());
  }
};

TEST_F(ReportRun, WorkedExampleByteForByte) {
  RunResult r = run_with(report, header);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, worked_example::Summary);  // nothing more on the console
  const std::string got = read_file(report);
  EXPECT_EQ(got.size(), 376u);
  EXPECT_EQ(got, worked_example::Report);
}

TEST_F(ReportRun, AnExistingReportIsRewritten) {
  write_file(report, std::string(5000, 'x'));
  EXPECT_EQ(run_with(report, header).status, 0);
  EXPECT_EQ(read_file(report), worked_example::Report);
}

TEST_F(ReportRun, FailuresGiveOneLineAndStatusOne) {
  const std::string missing_dir = dir / "no/r.ans";
  const struct {
    const char* what;
    std::string report_slot, header_slot;
    const char* message;
  } cases[] = {
      {"missing header picture", report, dir / "missing.ans", "\r\nError Opening Darodida.ans\r\n"},
      {"header picture is a directory", report, dir.path(), "\r\nError Opening Darodida.ans\r\n"},
      {"missing report directory", missing_dir, header, "\r\nError Opening file\r\n"},
      // The report is tried first and the header picture is then not opened.
      {"missing report directory and header", missing_dir, dir / "missing.ans", "\r\nError Opening file\r\n"},
      {"report is a directory", dir.path(), header, "\r\nError Opening file\r\n"},
      {"full disk", "/dev/full", header, "\r\nError Writing file\r\n"},
  };
  for (const auto& k : cases) {
    write_file(report, "yesterday's report");
    RunResult r = run_with(k.report_slot, k.header_slot);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.out, worked_example::Summary + k.message) << k.what;  // the summary comes first
  }
  EXPECT_FALSE(file_exists(dir / "no"));
  EXPECT_EQ(read_file(header), worked_example::Header);  // never touched
}

TEST_F(ReportRun, MissingHeaderLeavesAnEmptyReport) {
  write_file(report, "yesterday's report");
  EXPECT_EQ(run_with(report, dir / "missing.ans").status, 1);
  EXPECT_EQ(read_file(report), "");
}

TEST_F(ReportRun, ReportNamingTheHeaderIsRefused) {
  ASSERT_EQ(link(header.c_str(), (dir / "linked.ans").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const struct {
    const char* what;
    std::string report_slot, header_slot;
  } cases[] = {
      {"one path", header, header},
      {"DOS spelling, other case", "c:HEADER.ANS", header},  // relative to the run's directory
      {"through ..", "sub/../header.ans", "c:header.ans"},
      {"a hard link", dir / "linked.ans", header},
  };
  for (const auto& k : cases) {
    RunResult r = run_with(k.report_slot, k.header_slot);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.out, worked_example::Summary + "\r\nError Report and Header are one file\r\n") << k.what;
    EXPECT_EQ(read_file(header), worked_example::Header) << k.what;
  }
  EXPECT_FALSE(file_exists(report));
}

}  // namespace
