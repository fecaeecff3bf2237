// SPDX-License-Identifier: GPL-2.0-or-later
// The advert program itself: its one-line failure without a display, and,
// where Xvfb is installed, SIGINT ending it with 255 in a real window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

using namespace testing_support;

namespace {

TEST(AdvertProgramTest, WithoutADisplayOneLineAndStatus1) {
  const struct {
    const char* what;
    std::vector<std::string> env;
  } cases[] = {
      {"no display at all", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
      {"a display that is not there", {"DISPLAY=:987654", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.env = c.env;
    RunResult o = run(ADVERT_BINARY, {}, options);
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err.rfind("advert: ", 0), 0u) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  }
}

// SIGINT from the terminal acts as Ctrl+Break: the advert ends with 255.
// The signal is repeated until the advert has its handler in place.
TEST(AdvertProgramTest, SigintInAWindowEndsWith255) {
  if (run_shell("command -v xvfb-run").status != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs xvfb)";
  RunOptions options;
  options.env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  RunResult o = run_shell(
      "xvfb-run -a -s '-screen 0 640x480x24' sh -c '"
      "\"$0\" & p=$!; i=0; "
      "while kill -0 $p 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; kill -INT $p 2>/dev/null; i=$((i+1)); done; "
      "kill -KILL $p 2>/dev/null; wait $p' " ADVERT_BINARY,
      options);
  EXPECT_EQ(o.status, 255) << o.err;
}

}  // namespace

namespace {

// The command line: the message checked before any display is opened.
TEST(AdvertProgramTest, CommandLine) {
  const std::string usage = "usage: advert [--message TEXT]\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // out: its first line only
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "advert (Quorvane) 1.50\n", ""},
      {{"--message", std::string(256, 'x')}, 2, "",
       "advert: --message wants 1 to 255 printable ASCII characters\n" + usage},
      {{"--message="}, 2, "", "advert: --message wants 1 to 255 printable ASCII characters\n" + usage},
      {{"--message"}, 2, "", "advert: option '--message' needs a value\n" + usage},
      {{"--bogus"}, 2, "", "advert: unknown option '--bogus'\n" + usage},
      {{"extra"}, 2, "", "advert: unknown option 'extra'\n" + usage},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    RunResult r = run(ADVERT_BINARY, c.args, options);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // A good message gets as far as the display.
  RunOptions options;
  options.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  EXPECT_EQ(run(ADVERT_BINARY, {"--message", "Owlhaven BBS"}, options).status, 1);
}

}  // namespace
