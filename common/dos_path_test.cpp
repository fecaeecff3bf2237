// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

namespace {

// A scratch directory standing in for a drive's root.
class DosPath : public ::testing::Test {
 protected:
  DosPath() {
    std::filesystem::create_directories(root + "/ZYB/Logs");
    std::ofstream(root + "/ZYB/Logs/LOG") << "x";
    std::filesystem::create_directories(root + "/zyb2/textfile");
  }
  testing_support::ScratchDir dir;
  std::string root = dir.path();
};

TEST_F(DosPath, TellsDosPathsFromHostPaths) {
  const struct {
    const char* path;
    bool dos;
  } cases[] = {{"c:\\zyb\\logs\\log", true}, {"C:LOG", true},        {"logs\\log", true},
               {"/srv/bbs/sysop.log", false}, {"sysop.log", false},  {"1:x", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(dos::is_dos_path(c.path), c.dos) << c.path;
}

TEST_F(DosPath, MapsDriveRootAndMatchesCaseInsensitively) {
  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\zyb\\logs\\log", root + "/ZYB/Logs/LOG"},      // every component found ignoring case
      {"D:\\ZYB\\LOGS\\LOG", root + "/ZYB/Logs/LOG"},      // any drive letter maps to the root
      {"c:\\zyb\\logs\\new.log", root + "/ZYB/Logs/new.log"},  // a file to be created keeps its spelling
      {"c:\\zyb2\\TEXTFILE\\Quorvane.ans", root + "/zyb2/textfile/Quorvane.ans"},
      {"c:\\missing\\dir\\x", root + "/missing/dir/x"},
      {"c:/zyb//logs\\log", root + "/ZYB/Logs/LOG"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::host_path(c.dos, root), c.host) << c.dos;
}

// ".." at a drive's root stays at that root, as DOS has it; so does a ".."
// that a case-insensitive match or "." comes before.
TEST_F(DosPath, DotDotNeverClimbsAboveTheDrivesRoot) {
  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\..\\..\\etc\\passwd", root + "/etc/passwd"},
      {"c:\\..", root + "/"},
      {"c:\\zyb\\..\\..\\..\\zyb\\logs\\log", root + "/ZYB/Logs/LOG"},
      {"c:\\ZYB\\LOGS\\..\\..\\..\\x", root + "/x"},
      {"c:\\.\\..\\.\\zyb2\\.\\textfile", root + "/zyb2/textfile"},
      {"c:\\zyb2\\..\\zyb\\logs\\..\\logs\\log", root + "/ZYB/Logs/LOG"},
      {"c:/../zyb/../../ZYB/LOGS/log", root + "/ZYB/Logs/LOG"},
      {"c:\\missing\\..\\..", root + "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::host_path(c.dos, root), c.host) << c.dos;
}

// A relative DOS path climbs from the current directory up to the drive's
// root and no further; outside the DOS root, the current directory is as
// high as it goes.
TEST_F(DosPath, RelativeDotDotStopsAtTheDrivesRoot) {
  const std::string cwd = std::filesystem::current_path();
  const struct {
    std::string here;
    const char* dos;
    std::string host;
  } cases[] = {
      {root + "/ZYB/Logs", "..\\..\\..\\..\\zyb2", "../../zyb2"},
      {root + "/ZYB/Logs", "c:..\\LOGS\\log", "../Logs/LOG"},
      {root + "/ZYB/Logs", "c:..\\..\\..", "../.."},
      {root + "/ZYB", "..\\..\\zyb\\logs", "../ZYB/Logs"},
      {root, "c:..\\..\\zyb2", "zyb2"},
      {root, "c:..", "."},
      {root + "/zyb2", "c:textfile\\..\\..\\..\\zyb\\LOGS", "../ZYB/Logs"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chdir(c.here.c_str()), 0);
    EXPECT_EQ(dos::host_path(c.dos, root), c.host) << c.here << ": " << c.dos;
  }
  // Outside the DOS root the current directory stands for the drive's root.
  ASSERT_EQ(chdir((root + "/zyb2").c_str()), 0);
  EXPECT_EQ(dos::host_path("..\\..\\textfile", root + "/ZYB"), "textfile");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(DosPath, HostPathsAreUsedAsTheyAre) {
  for (const char* p : {"/srv/bbs/logs/sysop.log", "relative/Path", "/tmp/A B"})
    EXPECT_EQ(dos::host_path(p, root), p);
}

TEST_F(DosPath, RelativeDosPathsStartInTheCurrentDirectory) {
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(root.c_str()), 0);
  EXPECT_EQ(dos::host_path("zyb\\logs\\log", "/unused"), "ZYB/Logs/LOG");
  EXPECT_EQ(dos::host_path("c:zyb\\LOGS", "/unused"), "ZYB/Logs");
  EXPECT_EQ(dos::find_ignoring_case("", "quorvane.exe"), "");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(DosPath, SameFileComparesIdentitiesNotSpellings) {
  const std::string log = root + "/ZYB/Logs/LOG";
  std::filesystem::create_hard_link(log, root + "/zyb2/hard");
  std::filesystem::create_symlink(log, root + "/zyb2/soft");
  std::ofstream(root + "/zyb2/other") << "x";
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {log, log, true},
      {"c:\\zyb\\logs\\log", log, true},           // DOS spelling, other letter case
      {"c:\\zyb2\\..\\ZYB\\LOGS\\LOG", log, true},  // through ".."
      {root + "/zyb2/hard", log, true},            // a hard link
      {root + "/zyb2/soft", "d:\\zyb\\logs\\log", true},  // a symbolic link
      {root + "/zyb2/other", log, false},
      {root + "/zyb2/missing", "C:\\ZYB2\\missing", true},  // where a new file would be made
      {root + "/zyb2/missing", log, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::same_file(c.a, c.b, root), c.same) << c.a << " | " << c.b;
}

TEST_F(DosPath, DefaultRootIsTheHostRoot) {
  EXPECT_STREQ(dos::dos_root, "/");
  EXPECT_EQ(dos::host_path("c:\\nonexistent-quorvane\\log"), "/nonexistent-quorvane/log");
}

}  // namespace
