// SPDX-License-Identifier: GPL-2.0-or-later
#include "command_line.h"

#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// Reads a command line from left to right. read_command_line() looks names up with find_long() and
// find_letter(), which search the standard options before the program's own, and passes a match to
// take(), which sets a flag or appends to the options. The first error ends the reading and leaves
// in the line what was taken before it. The negative ids mark --help and --version, so a program's
// own ids must differ from -1 and -2.
constexpr int HelpId = -1, VersionId = -2;
constexpr OptionSpec Standard[] = {{"help", false, HelpId, 'h'}, {"version", false, VersionId}};

// The option of long name `name` or of a name it abbreviates; null with the
// reason when there is none or more than one.
const OptionSpec* find_long(std::span<const OptionSpec> specs, std::string_view name, std::string& error) {
  // A null result with an empty error means nothing matched. The caller then words the error,
  // since it has the whole argument with any "=value".
  error.clear();
  if (name.empty()) return nullptr;
  const OptionSpec* found = nullptr;
  int matches = 0;
  for (std::span<const OptionSpec> list : {std::span<const OptionSpec>(Standard), specs})
    for (const OptionSpec& s : list) {
      // An exact name wins at once, even if longer names begin with it. Only abbreviations are
      // counted: with door and dump, "--d" matches 2 and is refused, "--du" matches 1.
      if (name == s.name) return &s;
      if (std::string_view(s.name).starts_with(name)) {
        found = &s;
        ++matches;
      }
    }
  if (matches == 1) return found;
  error = matches == 0 ? "" : "option '--" + std::string(name) + "' is ambiguous";
  return nullptr;
}

const OptionSpec* find_letter(std::span<const OptionSpec> specs, char letter) {
  for (std::span<const OptionSpec> list : {std::span<const OptionSpec>(Standard), specs})
    for (const OptionSpec& s : list)
      if (s.letter != 0 && s.letter == letter) return &s;
  return nullptr;
}

void take(const OptionSpec& s, std::string value, CommandLine& line) {
  if (s.id == HelpId)
    line.help = true;
  else if (s.id == VersionId)
    line.version = true;
  else
    line.options.push_back({s.id, std::move(value)});
}

}  // namespace

bool read_command_line(const Program& program, std::span<const OptionSpec> specs, int argc,
                       const char* const* argv, CommandLine& line, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // The size test comes first, so arg[0] isn't read from an empty argument, which counts as an
    // operand just as "-" does.
    if (arg.size() < 2 || arg[0] != '-') {
      if (!program.options_among_operands) break;  // an operand ends the options
      line.operands.emplace_back(arg);
      continue;
    }
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      // In "--frames=4" the "=" is at 8, so the name is the 6 characters from position 2.
      const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
      const OptionSpec* s = find_long(specs, name, error);
      if (!s) {
        if (error.empty()) error = "unknown option '" + std::string(arg) + "'";
        return false;
      }
      if (!s->takes_value) {
        if (equals != std::string_view::npos) {
          error = "option '--" + std::string(s->name) + "' takes no value";
          return false;
        }
        take(*s, "", line);
      } else if (equals != std::string_view::npos) {
        take(*s, std::string(arg.substr(equals + 1)), line);
      } else if (i + 1 < argc) {
        // Advancing i uses up the next argument as the value, so the loop doesn't read it again as
        // an option.
        take(*s, argv[++i], line);
      } else {
        error = "option '--" + std::string(s->name) + "' needs a value";
        return false;
      }
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* s = find_letter(specs, arg[k]);
      if (!s) {
        error = "unknown option '-" + std::string(1, arg[k]) + "'";
        return false;
      }
      if (!s->takes_value) {
        take(*s, "", line);
        continue;
      }
      // Whatever follows the letter is its value, even an "=". Only a letter that ends the
      // argument takes the next one.
      if (k + 1 < arg.size()) {
        take(*s, std::string(arg.substr(k + 1)), line);
      } else if (i + 1 < argc) {
        take(*s, argv[++i], line);
      } else {
        error = "option '-" + std::string(1, arg[k]) + "' needs a value";
        return false;
      }
      break;
    }
  }
  // i is now past "--", on the operand that ended the options, or at argc.
  for (; i < argc; ++i) line.operands.emplace_back(argv[i]);
  if (line.operands.size() > program.max_operands) {
    error = program.max_operands == 0 ? "unknown option '" + line.operands[0] + "'"
                                      : std::string("one ") + program.operand + " at most";
    return false;
  }
  return true;
}

bool read_number(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  // from_chars would accept a leading "-", so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  std::int64_t n = 0;
  auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // "5x" fails because stop is short of the end, and a number too large for 64 bits fails through
  // ec. value is written only after these tests.
  if (ec != std::errc() || stop != text.data() + text.size() || n < low || n > high) return false;
  value = n;
  return true;
}

int usage_error(const Program& program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n%s\n", program.name, reason.c_str(), program.usage.c_str());
  return 2;
}

int print_help(const Program& program) {
  std::printf("%s\n%s", program.usage.c_str(), program.help.c_str());
  return 0;
}

int print_version(const Program& program) {
  std::printf("%s (Quorvane) %s\n", program.name, QUORVANE_VERSION);
  return 0;
}

}  // namespace cli
