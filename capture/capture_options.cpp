// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture_options.h"

#include "advert.h"

namespace capture {

namespace {

// Turns the command line into CaptureOptions. The shared reader in cli splits the arguments by the
// Options table, then ParseCaptureOptions checks the values and stores them by option id. The
// first wrong value ends the run through the list with a reason in error, and fields set before it
// stay set.
enum : int { FramesOption, DumpOption, PngOption, GifOption, MessageOption };

// Rows stand in the order of the enum, because the file-name error looks up Options[o.id].
const cli::OptionSpec Options[] = {{"frames", true, FramesOption},
                                   {"dump", true, DumpOption},
                                   {"png", true, PngOption},
                                   {"gif", true, GifOption},
                                   {"message", true, MessageOption}};

}  // namespace

const cli::Program CaptureProgram{
    "advert-capture",
    "usage: advert-capture [--frames N] [--dump FILE] [--png FILE] [--gif FILE] [--message TEXT]",
    "  --frames N   frames to run, 1 to " + std::to_string(MaxCaptureFrames) +
        " (default 1); a key is pressed during frame N\n"
        "  --dump FILE  after frame N: the frame buffer and the DAC, 64,768 bytes\n"
        "  --png FILE   after frame N: the screen as a 320x200 RGB PNG\n"
        "  --gif FILE   frames 1 to N as a looping animated GIF\n"
        "  --message TEXT  the scroll band's message, 1 to 255 printable ASCII characters\n"
        "  -h, --help   this text\n"
        "  --version    the version\n"};

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error) {
  cli::CommandLine line;
  if (!cli::read_command_line(CaptureProgram, Options, argc, argv, line, error)) return false;
  options.help = line.help;
  options.version = line.version;
  for (const cli::CommandLine::Given& o : line.options) {
    if (o.id == FramesOption) {
      std::int64_t n;
      if (!cli::read_number(o.value, 1, MaxCaptureFrames, n)) {
        error = "--frames wants a whole number from 1 to " + std::to_string(MaxCaptureFrames) + ", not '" +
                o.value + "'";
        return false;
      }
      options.frames = int(n);
      continue;
    }
    if (o.id == MessageOption) {
      if (!advert::ValidMessage(o.value)) {
        error = advert::MessageRule;
        return false;
      }
      options.message = o.value;
      continue;
    }
    // Numbers and messages were handled above, so what is left is a file option, with gif as the
    // last case. A new option needs its own branch before this line.
    std::string& file = o.id == DumpOption ? options.dump : o.id == PngOption ? options.png : options.gif;
    file = o.value;
    // An empty name means "not wanted" in CaptureOptions, so "--png=" would otherwise drop the
    // output silently.
    if (file.empty()) {
      error = "option '--" + std::string(Options[o.id].name) + "' needs a file name";
      return false;
    }
  }
  return true;
}

}  // namespace capture
