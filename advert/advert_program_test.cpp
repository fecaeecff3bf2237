// The advert program itself: its one-line failure without a display, and,
// where Xvfb is installed, SIGINT ending it with 255 in a real window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome RunShell(const std::string& command) {
  std::string base = ::testing::TempDir() + "advert_program_test_" + std::to_string(::getpid());
  int raw = std::system((command + " >" + base + ".out 2>" + base + ".err").c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(base + ".out"), Slurp(base + ".err")};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return o;
}

TEST(AdvertProgramTest, WithoutADisplayOneLineAndStatus1) {
  const std::string cases[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " ADVERT,
      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:987654 " ADVERT,
  };
  for (const std::string& command : cases) {
    Outcome o = RunShell(command);
    EXPECT_EQ(o.status, 1) << command;
    EXPECT_EQ(o.out, "") << command;
    EXPECT_EQ(o.err.rfind("advert: ", 0), 0u) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  }
}

// SIGINT from the terminal acts as Ctrl+Break: the advert ends with 255.
// The signal is repeated until the advert has its handler in place.
TEST(AdvertProgramTest, SigintInAWindowEndsWith255) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs xvfb)";
  Outcome o = RunShell(
      "xvfb-run -a -s '-screen 0 640x480x24' sh -c '"
      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " ADVERT " & p=$!; i=0; "
      "while kill -0 $p 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; kill -INT $p 2>/dev/null; i=$((i+1)); done; "
      "kill -KILL $p 2>/dev/null; wait $p'");
  EXPECT_EQ(o.status, 255) << o.err;
}

}  // namespace
