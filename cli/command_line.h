// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of advert, advert-term, advert-capture, quorvane-paths and
// quorvane-log: one
// reading of options, one set of error texts, --help and --version.
//
//   long options   "--name", "--name=value" or "--name value" (a value may
//                  begin with "-"); any unambiguous abbreviation of a name
//   short options  "-h" (and any other letter a program gives), several
//                  after one "-" ("-hx" is -h, then -x)
//   operands       the first argument that is not an option, and all after
//                  it (or, for a program that says so, every argument that
//                  is not an option); "--" ends the options, "-" alone is
//                  an operand
//   --help, -h     and --version: taken by every program
//
// The texts of a wrong command line, each one line (the program's name and
// the usage follow from usage_error()):
//
//   unknown option '--bogus'           also '-x' of "-xh", and an operand
//                                      where a program takes none
//   option '--frames' needs a value    the option's whole name
//   option '--help' takes no value
//   option '--d' is ambiguous
//   one FILE at most                   a program that takes one operand
//
// Exit status 2 for a wrong command line (usage_error()), 0 after --help
// and --version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// An option a program takes besides --help and --version.
struct OptionSpec {
  const char* name;  ///< the long name, without "--"
  bool takes_value;
  int id;            ///< what CommandLine::options names it by
  char letter = 0;   ///< its short form, 0 for none
};

struct CommandLine {
  bool help = false, version = false;
  struct Given {
    int id;
    std::string value;  ///< "" for an option without one
  };
  std::vector<Given> options;  ///< in the order given
  std::vector<std::string> operands;
};

/// What a program's command line says about it.
struct Program {
  const char* name;   ///< "advert-term"
  std::string usage;  ///< its synopsis, "usage: advert-term ...", no final newline
  std::string help;   ///< what --help prints after the usage: lines, each ending in a newline
  std::size_t max_operands = 0;
  const char* operand = "";  ///< what an operand is, for "one FILE at most"
  /// Options may follow operands ("FORMAT -o LOG FILE"); only "--" ends them.
  bool options_among_operands = false;
};

/// Reads `argv` (argv[0] the program) against `specs`; false with the reason
/// in `error` when the command line is wrong.
bool read_command_line(const Program& program, std::span<const OptionSpec> specs, int argc,
                       const char* const* argv, CommandLine& line, std::string& error);

/// A whole number from `low` to `high` making up all of `text`: no sign,
/// blank or base prefix.
bool read_number(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value);

/// "PROGRAM: reason" and the usage on standard error; returns 2.
int usage_error(const Program& program, const std::string& reason);
/// The usage and the help on standard output; returns 0.
int print_help(const Program& program);
/// "PROGRAM (Quorvane) VERSION" on standard output; returns 0.
int print_version(const Program& program);

}  // namespace cli
