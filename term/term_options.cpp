// SPDX-License-Identifier: GPL-2.0-or-later
#include "term_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "advert.h"

namespace term {

namespace {

// The drawings of pc/host's table are options DrawingOption + their place
// in it.
enum : int {
  // DrawingOption has to stay last: it is 9 here, and the table's drawings take 9, 10, 11 and on,
  // so an enumerator placed after it would share its number with a drawing.
  FpsOption, RateOption, DoorOption, SizeOption, MessageOption, DropFileOption, SocketOption, ConnectOption,
  TelnetOption, DrawingOption
};

// The flag in each entry says whether the option takes a value. The list is built anew at each
// call, so it holds the drawings that are in the table at that moment.
std::vector<cli::OptionSpec> option_specs() {
  std::vector<cli::OptionSpec> specs{{"fps", true, FpsOption},
                                     {"rate", true, RateOption},
                                     {"door", false, DoorOption},
                                     {"size", true, SizeOption},
                                     {"message", true, MessageOption},
                                     {"dropfile", true, DropFileOption},
                                     {"socket", true, SocketOption},
                                     {"connect", true, ConnectOption},
                                     {"telnet", false, TelnetOption}};
  int id = DrawingOption;
  // Ids are handed out in table order; ParseTermOptions subtracts DrawingOption again to index the
  // same table, so the order must hold between the two.
  for (const pc::TerminalDrawingEntry& d : pc::terminal_drawings()) specs.push_back({d.name, false, id++});
  return specs;
}

std::string number(std::int64_t n) { return std::to_string(n); }

// A whole number from `low` to `high` into `value`, of any integer type.
template <typename Number>
bool read_in_range(std::string_view text, std::int64_t low, std::int64_t high, Number& value) {
  // Read into a 64-bit local first, so `value` keeps what it had when the text is refused. The
  // caller's bounds have to fit Number, or the cast below would change the result.
  std::int64_t n;
  if (!cli::read_number(text, low, high, n)) return false;
  value = Number(n);
  return true;
}

// "[--ascii | --sixel] ", the drawings one may choose from; "" for none.
std::string drawings_usage() {
  std::string usage;
  for (const pc::TerminalDrawingEntry& d : pc::terminal_drawings())
    usage += (usage.empty() ? "[--" : " | --") + std::string(d.name);
  // The closing space belongs to the text, so the usage line has no double space when the table is
  // empty.
  return usage.empty() ? usage : usage + "] ";
}

// A line of help for each drawing, its text where the other options' is.
std::string drawings_help() {
  std::string help;
  for (const pc::TerminalDrawingEntry& d : pc::terminal_drawings()) {
    std::string option = "  --" + std::string(d.name);
    // Pads to column 16, or by one space after a long name: "  --sixel" is 9 characters and grows
    // to 16, while a 12-letter name makes 16 and grows to 17, never running into its help.
    option.resize(std::max<std::size_t>(option.size() + 1, 16), ' ');
    help += option + d.help + "\n";
  }
  return help;
}

cli::Program make_program() {
  return {"advert-term",
          "usage: advert-term " + drawings_usage() + "[--fps N] [--rate BYTES] [--message TEXT] [--door [--size COLUMNSxROWS]]\n"
          "                   [--dropfile FILE] [--socket FD | --connect HOST:PORT] [--telnet]",
          "Shows the board's VGA advert in this terminal; any key ends it, Ctrl+C with status 255.\n" +
              drawings_help() +
              "  --fps N       pictures a second at the most, 1 to " + number(MaxFps) + " (default " +
              number(MaxFps) + ")\n"
              "  --rate BYTES  bytes a second at the most, " + number(MinRate) + " to " + number(MaxRate) +
              " (default no cap;\n"
              "                as a door " + number(pc::DoorDefaultRate) + ", what a 28,800 bit/s modem carries)\n"
              "  --door        as a bulletin board's door: the caller's connection on standard\n"
              "                input and output, ANSI-BBS in code page 437; any byte ends it\n"
              "  --size CxR    a door's screen, such as 80x25 (the default) or 80x50\n"
              "  --message TEXT   the scroll band's message, 1 to 255 printable ASCII characters\n"
              "  --dropfile FILE  a door, as the board's DOOR32.SYS, DOOR.SYS or DORINFO1.DEF says\n"
              "  --socket FD      a door on the inherited socket FD, which speaks telnet\n"
              "  --connect HOST:PORT  a door on a connection to the port the board listens on\n"
              "  --telnet         the door's connection speaks telnet\n"
              "  -h, --help    this text\n"
              "  --version     the version\n"};
}

}  // namespace

const cli::Program& term_program() {
  // Built once, at the first call: a drawing added to the table later would be accepted by
  // option_specs() but be absent from this usage and help.
  static const cli::Program program = make_program();
  return program;
}

// Works in two passes: the loop checks each option by itself and stores it, then the checks after
// it judge combinations, so the order of the arguments does not matter to them. `options` is
// filled along the way, so after a false return it may hold some of the new values.
bool ParseTermOptions(int argc, const char* const* argv, TermOptions& options, std::string& error) {
  cli::CommandLine line;
  const std::vector<cli::OptionSpec> specs = option_specs();
  if (!cli::read_command_line(term_program(), specs, argc, argv, line, error)) return false;
  options.help = line.help;
  options.version = line.version;
  pc::TerminalOptions& host = options.host;
  // Kept beside options.drawing because the later checks need the entry's name and door flag, not
  // just its make function. It stays null for the default half blocks.
  const pc::TerminalDrawingEntry* drawing = nullptr;  // the one asked for
  for (const cli::CommandLine::Given& o : line.options) {
    const std::string_view v = o.value;
    switch (o.id) {
      case DoorOption: host.door = true; break;
      case FpsOption:
        if (!read_in_range(v, 1, MaxFps, host.fps)) {
          error = "--fps wants a whole number from 1 to " + number(MaxFps) + ", not '" + o.value + "'";
          return false;
        }
        break;
      case RateOption:
        if (!read_in_range(v, MinRate, MaxRate, host.rate)) {
          error = "--rate wants bytes a second from " + number(MinRate) + " to " + number(MaxRate) + ", not '" +
                  o.value + "'";
          return false;
        }
        options.rate_given = true;
        break;
      case MessageOption:
        if (!advert::ValidMessage(o.value)) {
          error = advert::MessageRule;
          return false;
        }
        options.message = o.value;
        break;
      case DropFileOption:
        // An empty name is refused because an empty options.dropfile means that none was given.
        if (o.value.empty()) {
          error = "--dropfile wants a file name";
          return false;
        }
        options.dropfile = o.value;
        host.door = true;
        break;
      case SocketOption:
        // The range starts at 0, which keeps every accepted descriptor apart from the -1 that
        // stands for none.
        if (!read_in_range(v, 0, 1'000'000, options.socket)) {
          error = "--socket wants a descriptor number, not '" + o.value + "'";
          return false;
        }
        host.door = host.telnet = true;
        break;
      // Makes a door but leaves telnet alone, unlike --socket; --telnet has to ask for it.
      case ConnectOption:
        options.connect = o.value;
        host.door = true;
        break;
      case TelnetOption: host.door = host.telnet = true; break;
      case SizeOption: {
        const std::size_t x = v.find('x');
        // "80x25" splits at the first x into columns 80 and rows 25. The npos test must come
        // first: npos + 1 wraps to 0, and the whole text would be read as the rows.
        if (x == v.npos || !read_in_range(v.substr(0, x), MinDoorColumns, MaxDoorColumns, host.door_columns) ||
            !read_in_range(v.substr(x + 1), MinDoorRows, MaxDoorRows, host.door_rows)) {
          error = "--size wants COLUMNSxROWS from " + number(MinDoorColumns) + "x" + number(MinDoorRows) + " to " +
                  number(MaxDoorColumns) + "x" + number(MaxDoorRows) + ", not '" + o.value + "'";
          return false;
        }
        // The screen's size has defaults, so this flag is what tells the check after the loop that
        // --size was given.
        options.size_given = true;
        break;
      }
      default: {  // a drawing
        const pc::TerminalDrawingEntry& asked = pc::terminal_drawings()[std::size_t(o.id - DrawingOption)];
        // Compares addresses in the table, so the same drawing given twice passes and only two
        // different ones are refused.
        if (drawing && drawing != &asked) {
          error = "--" + std::string(drawing->name) + " and --" + asked.name + " are two drawings: give one";
          return false;
        }
        drawing = &asked;
        options.drawing = asked.make;
        break;
      }
    }
  }
  // Waits until the loop is over, so --size may stand before --door; --dropfile, --socket,
  // --connect and --telnet satisfy it too, as each sets host.door.
  if (options.size_given && !host.door) {
    error = "--size is for a door's screen: give --door with it";
    return false;
  }
  if (drawing && !drawing->door && host.door) {
    const std::string option = "--" + std::string(drawing->name);
    error = option + " is for a terminal, not a door: give " + option + " or --door";
    return false;
  }
  // Descriptor 0 counts as given, hence >= 0.
  if (options.socket >= 0 && !options.connect.empty()) {
    error = "--socket and --connect name two connections: give one";
    return false;
  }
  // A rate of 0 means no cap, which a door does not get: --door alone takes DoorDefaultRate,
  // --door --rate 9600 keeps 9600. rate_given stays false for the default, so the two can still be
  // told apart.
  if (host.door && host.rate == 0) host.rate = pc::DoorDefaultRate;  // --rate is never 0
  return true;
}

}  // namespace term
