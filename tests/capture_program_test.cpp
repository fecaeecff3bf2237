// advert-capture run end to end: its dump checked against the first frame
// and the 320-frame crossing of the scroll band, its refusals, and all three
// files at once.
#include <gtest/gtest.h>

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
#include "runtime.h"

using namespace testing_support;

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  const std::string bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

class CaptureProgramTest : public ::testing::Test {
 protected:
  // Runs advert-capture; its standard error is kept in `err`.
  int Run(const std::vector<std::string>& args) {
    RunResult r = run(ADVERT_CAPTURE_BINARY, args);
    err = r.err;
    return r.status;
  }
  ScratchDir dir;
  std::string err;
};

TEST_F(CaptureProgramTest, DumpAfterTheFirstFrame) {
  ASSERT_EQ(Run({"--frames", "1", "--dump", dir / "d.bin"}), 0) << err;
  std::vector<std::uint8_t> d = ReadAll(dir / "d.bin");
  ASSERT_EQ(d.size(), 64768u);
  auto entry = [&](int i) { return std::array<int, 3>{d[64000 + 3 * i], d[64000 + 3 * i + 1], d[64000 + 3 * i + 2]}; };
  for (auto [from, to] : {std::pair{106, 120}, {128, 142}, {146, 155}, {157, 171}})
    for (int i = from; i <= to; ++i) EXPECT_NE(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(106), (std::array<int, 3>{7, 7, 63}));
  EXPECT_EQ(entry(113), (std::array<int, 3>{63, 63, 63}));
  for (int i : {105, 121, 127, 143, 145, 156, 172, 175, 180})
    EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(181), (std::array<int, 3>{63, 63, 0}));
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
  advert::SetUp();  // for FontTable
  for (int x = 0; x < 320; ++x)
    for (int r = 1; r <= 8; ++r) {
      bool set = advert::FontTable[advert::ScrollText[x / 8 + 1] + 1][r] & (0x80 >> (x % 8));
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
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args[0] << ": " << err;
  }
}

TEST_F(CaptureProgramTest, WritesAllThreeFiles) {
  ASSERT_EQ(Run({"--frames", "30", "--dump", dir / "d.bin", "--png", dir / "s.png", "--gif", dir / "m.gif"}), 0)
      << err;
  EXPECT_EQ(std::filesystem::file_size(dir / "d.bin"), 64768u);
  std::vector<std::uint8_t> png = ReadAll(dir / "s.png");
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  std::vector<std::uint8_t> gif = ReadAll(dir / "m.gif");
  ASSERT_GE(gif.size(), 6u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
}

}  // namespace
