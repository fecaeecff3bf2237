// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture_options.h"

#include <getopt.h>

#include "advert.h"

namespace capture {

namespace {

enum : int { FramesOption = 256, DumpOption, PngOption, GifOption, VersionOption, MessageOption };

const option LongOptions[] = {
    {"frames", required_argument, nullptr, FramesOption}, {"dump", required_argument, nullptr, DumpOption},
    {"png", required_argument, nullptr, PngOption},       {"gif", required_argument, nullptr, GifOption},
    {"help", no_argument, nullptr, 'h'},                  {"version", no_argument, nullptr, VersionOption},
    {"message", required_argument, nullptr, MessageOption}, {nullptr, 0, nullptr, 0}};

const char* OptionName(int value) {
  for (const option& o : LongOptions)
    if (o.name && o.val == value) return o.name;
  return "";
}

bool ParseFrames(const std::string& text, int& frames) {
  if (text.empty() || text.size() > 7) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > MaxCaptureFrames) return false;
  frames = int(n);
  return true;
}

}  // namespace

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error) {
  // "+": stop at the first operand rather than move it, so that getopt_long
  // never writes to argv; ":": a missing value is told apart from an
  // unknown option. optind = 0 starts a fresh scan.
  char* const* args = const_cast<char* const*>(argv);
  opterr = 0;
  optind = 0;
  for (int opt; (opt = getopt_long(argc, args, "+:h", LongOptions, nullptr)) != -1;) {
    switch (opt) {
      case 'h':
        options.help = true;
        break;
      case VersionOption:
        options.version = true;
        break;
      case FramesOption:
        if (!ParseFrames(optarg, options.frames)) {
          error = "--frames wants a whole number from 1 to 1000000, not '" + std::string(optarg) + "'";
          return false;
        }
        break;
      case DumpOption:
      case PngOption:
      case GifOption: {
        std::string& file = opt == DumpOption ? options.dump : opt == PngOption ? options.png : options.gif;
        file = optarg;
        if (file.empty()) {
          error = "option '--" + std::string(OptionName(opt)) + "' needs a file name";
          return false;
        }
        break;
      }
      case MessageOption:
        options.message = optarg;
        if (!advert::ValidMessage(options.message)) {
          error = advert::MessageRule;
          return false;
        }
        break;
      case ':':
        error = "option '--" + std::string(OptionName(optopt)) + "' needs a value";
        return false;
      default: {  // '?': an unknown option, or a value given to one that takes none
        // optopt is the unknown letter of a short option; for a long option
        // it is 0 or the option's own value, and the whole argument is past.
        bool short_option = optopt != 0 && optopt != 'h' && optopt < FramesOption;
        error = "unknown option '" + (short_option ? "-" + std::string(1, char(optopt)) : argv[optind - 1]) + "'";
        return false;
      }
    }
  }
  if (optind < argc) {
    error = "unknown option '" + std::string(argv[optind]) + "'";
    return false;
  }
  return true;
}

}  // namespace capture
