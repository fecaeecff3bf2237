// SPDX-License-Identifier: GPL-2.0-or-later
// advert-capture run end to end: its dump checked against the first frame
// and the 320-frame crossing of the scroll band, its refusals, and all three
// files at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "advert.h"
#include "headless_host.h"
#include "machine.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "runtime.h"

using namespace testing_support;

namespace {

// The bytes come back unsigned, so that a pixel of 181 equals the int 181 in the checks; as a
// signed char it would read as -75.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  const std::string bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// GoogleTest builds a new fixture for each test, so no test sees another's files in `dir` or its
// text in `err`.
class CaptureProgramTest : public ::testing::Test {
 protected:
  // Runs advert-capture; its standard error is kept in `err`.
  int Run(const std::vector<std::string>& args) {
    // Standard output is dropped here; tests that compare it call run() themselves.
    RunResult r = run(ADVERT_CAPTURE_BINARY, args);
    err = r.err;
    return r.status;
  }
  ScratchDir dir;
  // Holds the latest run's text only: the next Run overwrites it, so it is checked before another
  // run starts.
  std::string err;
};

TEST_F(CaptureProgramTest, DumpAfterTheFirstFrame) {
  ASSERT_EQ(Run({"--frames", "1", "--dump", dir / "d.bin"}), 0) << err;
  std::vector<std::uint8_t> d = ReadAll(dir / "d.bin");
  // 320 * 200 pixels of one byte each, row after row, then 256 palette entries of 3 bytes: 64000 +
  // 768.
  ASSERT_EQ(d.size(), 64768u);
  // Palette entry i as three ints. Entry 106, for example, starts at byte 64000 + 318 = 64318.
  auto entry = [&](int i) { return std::array<int, 3>{d[64000 + 3 * i], d[64000 + 3 * i + 1], d[64000 + 3 * i + 2]}; };
  // Both ends of a range are included: 106 to 120 is 15 entries.
  for (auto [from, to] : {std::pair{106, 120}, {128, 142}, {146, 155}, {157, 171}})
    for (int i = from; i <= to; ++i) EXPECT_NE(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(106), (std::array<int, 3>{7, 7, 63}));
  // The middle of 106 to 120, seven entries from either end; 63 is the most a 6-bit VGA DAC
  // component holds.
  EXPECT_EQ(entry(113), (std::array<int, 3>{63, 63, 63}));
  // Mostly the entries right beside the four ranges, so a range that starts early or ends late by
  // one is caught.
  for (int i : {105, 121, 127, 143, 145, 156, 172, 175, 180})
    EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  // The colour index that the scroll text is drawn in, as the 320-frame test expects.
  EXPECT_EQ(entry(181), (std::array<int, 3>{63, 63, 0}));
  // Down column 17 each row has its own index, 1 in row 0 up to 180 in row 179, so a picture
  // shifted by a single row fails.
  for (int y = 0; y < 180; ++y) EXPECT_EQ(d[y * 320 + 17], y + 1);
  for (int r = 1; r <= 8; ++r)  // column 0 of '.' (its dot lies further right)
    EXPECT_EQ(d[(184 + r) * 320 + 319], 0);
}

TEST_F(CaptureProgramTest, DumpAfter320Frames) {
  ASSERT_EQ(Run({"--frames=320", "--dump=" + dir / "d.bin"}), 0) << err;
  std::vector<std::uint8_t> d = ReadAll(dir / "d.bin");
  ASSERT_EQ(d.size(), 64768u);
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  // SetUp runs in the test's own process, on a machine of its own, because the dump holds pixels
  // and palette but not the font the expected pixels are worked out from.
  advert::SetUp();  // for FontTable
  for (int x = 0; x < 320; ++x)
    for (int r = 1; r <= 8; ++r) {
      // The text has moved one pixel a frame, so its first character now starts at column 0. Text,
      // font and font rows are all read from index 1 up, and the high bit is the leftmost pixel.
      // For x = 10 this takes ScrollText[2] and mask 0x20; for x = 319, ScrollText[40] and mask
      // 0x01.
      bool set = advert::FontTable[advert::ScrollText[x / 8 + 1] + 1][r] & (0x80 >> (x % 8));
      // An ASSERT, so that a wrong band stops at its first bad pixel and does not report up to
      // 2560 of them.
      ASSERT_EQ(d[(184 + r) * 320 + x], set ? 181 : 0) << x << "," << r;
    }
}

TEST_F(CaptureProgramTest, RefusesBadOptionsAndUnwritableFiles) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frames", "0"}, "--frames"},
      {{"--colour"}, "unknown option"},
      {{"--dump", dir / "missing/d.bin"}, "cannot write"},
      {{"--png", dir / "missing/s.png"}, "cannot write"},
      {{"--gif", dir / "missing/m.gif"}, "cannot write"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(c.args), 0) << c.args[0];
    // Only a part of the message is looked for; the CommandLine test compares whole texts.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args[0] << ": " << err;
  }
}

// The command line: both forms of a value, help, version; a bad option,
// or no file to write, gives its reason and the usage, status 2.
TEST_F(CaptureProgramTest, CommandLine) {
  const std::string usage =
      "usage: advert-capture [--frames N] [--dump FILE] [--png FILE] [--gif FILE] [--message TEXT]\n";
  const std::string nothing = "advert-capture: nothing to write: give --dump, --png or --gif\n" + usage;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // out: its first line only
  } cases[] = {
      {{"--frames=3", "--dump=" + dir / "a.bin"}, 0, "", ""},
      {{"--frames", "3", "--dump", dir / "b.bin"}, 0, "", ""},
      {{"-h"}, 0, usage, ""},
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "advert-capture (Quorvane) 1.50\n", ""},
      {{"--bogus"}, 2, "", "advert-capture: unknown option '--bogus'\n" + usage},
      {{"-x"}, 2, "", "advert-capture: unknown option '-x'\n" + usage},
      {{"--help=yes"}, 2, "", "advert-capture: option '--help' takes no value\n" + usage},
      {{"--frames"}, 2, "", "advert-capture: option '--frames' needs a value\n" + usage},
      {{"--frames", "0"}, 2, "", "advert-capture: --frames wants a whole number from 1 to 1000000, not '0'\n" + usage},
      {{"--png="}, 2, "", "advert-capture: option '--png' needs a file name\n" + usage},
      {{"--frames", "3", "frames"}, 2, "", "advert-capture: unknown option 'frames'\n" + usage},
      {{"--message", "caf\xc3\xa9", "--dump", dir / "c.bin"}, 2, "",
       "advert-capture: --message wants 1 to 255 printable ASCII characters\n" + usage},
      {{"--frames", "40", "--dump", dir / "d.bin"}, 0, "", ""},
      {{"--message", "HELLO", "--frames", "40", "--dump", dir / "m.bin"}, 0, "", ""},
      {{}, 2, "", nothing},
      {{"--frames", "3"}, 2, "", nothing},
  };
  for (const auto& c : cases) {
    RunResult r = run(ADVERT_CAPTURE_BINARY, c.args);
    // One case has no arguments at all, and args[0] must not be read there.
    const std::string first = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(r.status, c.status) << first;
    // Takes the first line with its line feed. With no line feed, find gives npos, npos + 1 wraps
    // to 0 and the result is empty, which matches the cases that expect no output.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << first;
    EXPECT_EQ(r.err, c.err) << first;
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "a.bin"), 64768u);
  // Compared inside EXPECT_TRUE, so that a failure does not print two binary dumps.
  EXPECT_TRUE(read_file(dir / "a.bin") == read_file(dir / "b.bin")) << "--frames=3 and --frames 3 differ";
  // The board's message and another after 40 frames (five characters):
  // the scroll band (rows 185..192) differs, and nothing else, the DAC
  // included.
  const std::string board = read_file(dir / "d.bin"), other = read_file(dir / "m.bin");
  // Both sizes are settled first, since the loop below indexes both dumps by the length of one.
  ASSERT_EQ(board.size(), 64768u);
  ASSERT_EQ(other.size(), 64768u);
  std::size_t in_band = 0, elsewhere = 0;
  // The band is bytes 59200 to 61759. The palette, from byte 64000 on, counts as elsewhere.
  for (std::size_t i = 0; i < board.size(); ++i)
    if (board[i] != other[i]) ++(i >= 185 * 320 && i < 193 * 320 ? in_band : elsewhere);
  EXPECT_GT(in_band, 0u) << "--message changed nothing in the band";
  EXPECT_EQ(elsewhere, 0u) << "--message changed bytes outside the band";
}

// A file that cannot be written, named through a link to /dev/full: the
// failure is reported and the link and the device stay where they are.
TEST_F(CaptureProgramTest, FailedWritesRemoveNothing) {
  for (const char* option : {"--png", "--dump", "--gif"}) {
    // Clears the link of the round before, or symlink would fail with EEXIST. remove takes the
    // link itself, not its target, and finding nothing in the first round is no error.
    std::filesystem::remove(dir / "full");
    // /dev/full can be opened, but writes to it fail with ENOSPC, unlike the missing directory of
    // the earlier test.
    ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
    EXPECT_EQ(Run({"--frames", "2", option, dir / "full"}), 1) << option;
    EXPECT_EQ(err, "advert-capture: cannot write " + dir / "full" + "\n") << option;
    // With an error code the checks below return false or an empty path when something is gone,
    // where they would otherwise throw and end the test before the next option.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full", ec)) << option << ": the link is gone";
    EXPECT_EQ(std::filesystem::read_symlink(dir / "full", ec), "/dev/full") << option;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full", ec)) << option << ": /dev/full is gone";
  }
}

// Two outputs that name one file, however spelled, are refused before any
// file is written: one line, status 2, the file as it was.
TEST_F(CaptureProgramTest, OneFileForTwoOutputsIsRefused) {
  // The directory has to exist for the spelling sub/../x.out to resolve.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  write_file(dir / "kept", "precious");
  // A relative target is resolved from the link's own directory, so this leads to `kept` beside
  // it.
  ASSERT_EQ(symlink("kept", (dir / "link").c_str()), 0);
  ASSERT_EQ(link((dir / "kept").c_str(), (dir / "hard").c_str()), 0);
  // Nothing named new.out exists yet; opening the link to create a file would make it.
  ASSERT_EQ(symlink("new.out", (dir / "dangling").c_str()), 0);
  const std::string x = dir / "x.out";
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"the same name", {"--gif", x, "--png", x}},
      {"--png and --dump", {"--png", x, "--dump", x}},
      {"--dump and --gif, spelled differently", {"--dump", x, "--gif", dir / "sub/../x.out"}},
      {"through ./", {"--gif", dir / "./x.out", "--png", x}},
      {"an existing file and a link to it", {"--gif", dir / "kept", "--png", dir / "link"}},
      {"two hard links of one file", {"--gif", dir / "hard", "--dump", dir / "kept"}},
      {"a dangling link and the file it would create", {"--gif", dir / "dangling", "--png", dir / "new.out"}},
      {"two names of one device", {"--dump", "/dev/null", "--png", "/dev/../dev/null"}},
  };
  for (const auto& c : cases) {
    RunResult r = run(ADVERT_CAPTURE_BINARY, c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find("name one file"), std::string::npos) << c.what << ": " << r.err;
    // Exactly one line feed: this refusal comes without the usage line that other status 2 errors
    // add.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_FALSE(file_exists(x)) << c.what;
    EXPECT_FALSE(file_exists(dir / "new.out")) << c.what;
    // Opening the file with truncation alone would already lose this text, even if nothing were
    // then written.
    EXPECT_EQ(read_file(dir / "kept"), "precious") << c.what;
  }
}

TEST_F(CaptureProgramTest, WritesAllThreeFiles) {
  ASSERT_EQ(Run({"--frames", "30", "--dump", dir / "d.bin", "--png", dir / "s.png", "--gif", dir / "m.gif"}), 0)
      << err;
  EXPECT_EQ(std::filesystem::file_size(dir / "d.bin"), 64768u);
  std::vector<std::uint8_t> png = ReadAll(dir / "s.png");
  // A PNG signature is 8 bytes long, with the letters PNG from its second byte; the size is
  // asserted before any byte is indexed.
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  std::vector<std::uint8_t> gif = ReadAll(dir / "m.gif");
  ASSERT_GE(gif.size(), 6u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
}

}  // namespace
