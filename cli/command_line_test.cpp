// SPDX-License-Identifier: GPL-2.0-or-later
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the command line reader against tables of arguments and expected results. Argument lists
// go through read(), which calls the reader with one shared set of option specs and returns its
// error text. The programs differ in the operands they allow, and some tests adjust a copy of one.
// The number table calls read_number() directly.
enum { Frames = 1, Door, Dump, Door2 };
// door and dump share a first letter, which is what makes "--d" ambiguous. x-door begins with "x"
// and stays out of that match.
const cli::OptionSpec Specs[] = {
    {"frames", true, Frames}, {"door", false, Door}, {"dump", true, Dump}, {"x-door", false, Door2, 'x'}};
const cli::Program OneFile{"prog", "usage: prog [FILE]", "", 1, "FILE"};
const cli::Program NoOperand{"prog", "usage: prog", ""};

// Puts a program name in front, because the reader starts at argv[1]. It also checks that success
// and an empty error go together, so "" returned means the list was accepted.
std::string read(const cli::Program& program, std::vector<const char*> args, cli::CommandLine& line) {
  args.insert(args.begin(), "prog");
  std::string error;
  bool ok = cli::read_command_line(program, Specs, int(args.size()), args.data(), line, error);
  EXPECT_EQ(ok, error.empty()) << error;
  return error;
}

// What each form gives: the options in order with their values, the
// operands, --help and --version.
TEST(CommandLine, FormsTaken) {
  using Given = std::vector<std::pair<int, std::string>>;
  const struct {
    std::vector<const char*> args;
    Given options;
    std::vector<std::string> operands;
    bool help, version;
  } cases[] = {
      {{}, {}, {}, false, false},
      {{"--frames", "3", "--frames=4", "--door"}, {{Frames, "3"}, {Frames, "4"}, {Door, ""}}, {}, false, false},
      {{"--fr", "5", "--du=d"}, {{Frames, "5"}, {Dump, "d"}}, {}, false, false},  // abbreviations
      {{"--dump", "--door"}, {{Dump, "--door"}}, {}, false, false},  // a value may begin with --
      {{"--frames="}, {{Frames, ""}}, {}, false, false},
      {{"-hx"}, {{Door2, ""}}, {}, true, false},
      {{"--vers", "--help"}, {}, {}, true, true},
      {{"--", "--door"}, {}, {"--door"}, false, false},
      {{"-"}, {}, {"-"}, false, false},
      {{"file", "--door"}, {}, {"file", "--door"}, false, false},  // operands end the options
  };
  for (const auto& c : cases) {
    // A new line for each case, because the reader appends to what is already there.
    cli::CommandLine line;
    cli::Program program = OneFile;
    // The case {"file", "--door"} yields two operands, one more than OneFile allows.
    program.max_operands = 2;
    EXPECT_EQ(read(program, c.args, line), "") << (c.args.empty() ? "" : c.args[0]);
    Given got;
    // CommandLine::Given has no ==, so its entries are copied into pairs that can be compared.
    for (const auto& g : line.options) got.emplace_back(g.id, g.value);
    EXPECT_EQ(got, c.options);
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
  }
}

// A program whose options may follow its operands: every argument that is
// not an option is an operand, in order, until "--".
TEST(CommandLine, OptionsAmongOperands) {
  cli::Program program = OneFile;
  // Exactly enough for the operands fmt, a and --dump.
  program.max_operands = 3;
  program.options_among_operands = true;
  cli::CommandLine line;
  EXPECT_EQ(read(program, {"fmt", "--frames", "2", "a", "--door", "--", "--dump"}, line), "");
  // ASSERT ends the test on a wrong count, before the entries are indexed.
  ASSERT_EQ(line.options.size(), 2u);
  EXPECT_EQ(line.options[0].id, Frames);
  EXPECT_EQ(line.options[0].value, "2");
  EXPECT_EQ(line.options[1].id, Door);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"fmt", "a", "--dump"}));
  cli::CommandLine wrong;
  EXPECT_EQ(read(program, {"fmt", "--bogus"}, wrong), "unknown option '--bogus'");
}

// "-xy" blames only y, since x is known, while "--fra" is reported under its full name. "extra"
// passes the option loop and fails at the operand count, as NoOperand allows 0.
TEST(CommandLine, ErrorTexts) {
  const struct {
    const cli::Program& program;
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {NoOperand, {"--bogus"}, "unknown option '--bogus'"},
      {NoOperand, {"--bogus=3"}, "unknown option '--bogus=3'"},
      {NoOperand, {"-xy"}, "unknown option '-y'"},
      {NoOperand, {"-q", "-h"}, "unknown option '-q'"},
      {NoOperand, {"--frames"}, "option '--frames' needs a value"},
      {NoOperand, {"--fra"}, "option '--frames' needs a value"},
      {NoOperand, {"--help=yes"}, "option '--help' takes no value"},
      {NoOperand, {"--d"}, "option '--d' is ambiguous"},
      {NoOperand, {"--=1"}, "unknown option '--=1'"},
      {NoOperand, {"extra"}, "unknown option 'extra'"},
      {OneFile, {"a", "b"}, "one FILE at most"},
  };
  for (const auto& c : cases) {
    cli::CommandLine line;
    EXPECT_EQ(read(c.program, c.args, line), c.error) << c.args[0];
  }
}

TEST(CommandLine, Numbers) {
  // With the range 1 to 70, the entries 0 and 71 lie just outside it, and the row of nines
  // overflows 64 bits.
  const struct {
    const char* text;
    bool taken;
  } cases[] = {{"1", true}, {"70", true}, {"0", false}, {"71", false}, {"", false}, {"+5", false},
               {"-5", false}, {" 5", false}, {"5x", false}, {"0x10", false}, {"99999999999999999999", false}};
  for (const auto& c : cases) {
    // -1 is outside the range, so finding it afterwards shows that a refused text left n alone.
    std::int64_t n = -1;
    EXPECT_EQ(cli::read_number(c.text, 1, 70, n), c.taken) << c.text;
    if (!c.taken) {
      EXPECT_EQ(n, -1) << c.text;
    }
  }
}

}  // namespace
