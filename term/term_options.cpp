// SPDX-License-Identifier: GPL-2.0-or-later
#include "term_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>

#include "advert.h"
#include "terminal_sixel.h"

namespace term {

namespace {

enum : int {
  VersionOption = 256, FpsOption, RateOption, DoorOption, SizeOption, SixelOption, MessageOption, DropFileOption,
  SocketOption, ConnectOption, TelnetOption
};

const option LongOptions[] = {{"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, VersionOption},
                              {"fps", required_argument, nullptr, FpsOption},
                              {"rate", required_argument, nullptr, RateOption},
                              {"door", no_argument, nullptr, DoorOption},
                              {"size", required_argument, nullptr, SizeOption},
                              {"sixel", no_argument, nullptr, SixelOption},
                              {"message", required_argument, nullptr, MessageOption},
                              {"dropfile", required_argument, nullptr, DropFileOption},
                              {"socket", required_argument, nullptr, SocketOption},
                              {"connect", required_argument, nullptr, ConnectOption},
                              {"telnet", no_argument, nullptr, TelnetOption},
                              {nullptr, 0, nullptr, 0}};

// A whole number from `low` to `high`, the whole text; from_chars takes no
// sign, blank or base prefix.
template <typename Number>
bool ParseNumber(const char* begin, const char* end, Number low, Number high, Number& value) {
  if (begin == end || *begin < '0' || *begin > '9') return false;
  auto [stop, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && stop == end && value >= low && value <= high;
}

}  // namespace

bool ParseTermOptions(int argc, const char* const* argv, TermOptions& options, std::string& error) {
  // "+" keeps argv as it is; ":" tells a missing value apart; optind = 0
  // starts a fresh scan.
  char* const* args = const_cast<char* const*>(argv);
  opterr = 0;
  optind = 0;
  pc::TerminalOptions& host = options.host;
  for (int opt;;) {
    // The argument getopt reads next (or goes on reading: a cluster of
    // short options such as "-xh"), named in what is wrong.
    const int at = std::max(optind, 1);
    const std::string arg = at < argc ? argv[at] : "";
    if ((opt = getopt_long(argc, args, "+:h", LongOptions, nullptr)) == -1) break;
    const std::string bad = arg.starts_with("--") ? arg : std::string("-") + char(optopt);
    std::string value = optarg ? optarg : "";
    const char* v = value.c_str();
    const char* v_end = v + value.size();
    switch (opt) {
      case 'h': options.help = true; break;
      case VersionOption: options.version = true; break;
      case DoorOption: host.door = true; break;
      case SixelOption: options.drawing = pc::make_sixel_drawing; break;
      case FpsOption:
        if (!ParseNumber(v, v_end, 1, 70, host.fps)) {
          error = "--fps wants a whole number from 1 to 70, not '" + value + "'";
          return false;
        }
        break;
      case RateOption:
        if (!ParseNumber<std::int64_t>(v, v_end, 100, 100'000'000, host.rate)) {
          error = "--rate wants bytes a second from 100 to 100000000, not '" + value + "'";
          return false;
        }
        options.rate_given = true;
        break;
      case MessageOption:
        if (!advert::ValidMessage(value)) {
          error = advert::MessageRule;
          return false;
        }
        options.message = value;
        break;
      case DropFileOption:
        if (value.empty()) {
          error = "--dropfile wants a file name";
          return false;
        }
        options.dropfile = value;
        host.door = true;
        break;
      case SocketOption:
        if (!ParseNumber(v, v_end, 0, 1'000'000, options.socket)) {
          error = "--socket wants a descriptor number, not '" + value + "'";
          return false;
        }
        host.door = host.telnet = true;
        break;
      case ConnectOption:
        options.connect = value;
        host.door = true;
        break;
      case TelnetOption: host.door = host.telnet = true; break;
      case SizeOption: {
        const char* x = std::find(v, v_end, 'x');
        if (x == v_end || !ParseNumber(v, x, 20, pc::TerminalPicture::MaxColumns, host.door_columns) ||
            !ParseNumber(x + 1, v_end, 5, pc::TerminalPicture::MaxRows, host.door_rows)) {
          error = "--size wants COLUMNSxROWS from 20x5 to 1280x400, not '" + value + "'";
          return false;
        }
        options.size_given = true;
        break;
      }
      case ':':
        error = "option '" + bad + "' needs a value";
        return false;
      default:  // an unknown option, or a value given to one that takes none
        error = "unknown option '" + bad + "'";
        return false;
    }
  }
  if (optind < argc) {
    error = "unknown option '" + std::string(argv[optind]) + "'";
    return false;
  }
  if (options.size_given && !host.door) {
    error = "--size is for a door's screen: give --door with it";
    return false;
  }
  if (options.drawing == pc::make_sixel_drawing && host.door) {
    error = "--sixel is for a terminal, not a door: give --sixel or --door";
    return false;
  }
  if (options.socket >= 0 && !options.connect.empty()) {
    error = "--socket and --connect name two connections: give one";
    return false;
  }
  if (host.door && host.rate == 0) host.rate = pc::DoorDefaultRate;  // --rate is never 0
  return true;
}

}  // namespace term
