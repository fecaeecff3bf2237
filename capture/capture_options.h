// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of advert-capture (read as cli/command_line.h reads
// every program's):
//
//   advert-capture [--frames N] [--dump FILE] [--png FILE] [--gif FILE]
//                  [--message TEXT]
//
//   --frames N   frames to run, 1..1000000 (default 1); a key is pressed
//                during frame N, so N frames complete
//   --dump FILE  after frame N: frame buffer and DAC, 64,768 bytes
//   --png FILE   after frame N: the screen as a 320x200 RGB PNG
//   --gif FILE   frames 1..N as an animated GIF at the advert's speed
//   --message TEXT  the scroll band's message in place of the board's
//                (printable ASCII, 1..255 characters)
//
//   -h, --help   prints the usage and the options
//   --version    prints "advert-capture (Quorvane) 1.50"
#pragma once

#include <string>

#include "command_line.h"

namespace capture {

inline constexpr int MaxCaptureFrames = 1'000'000;

/// advert-capture's usage and help, the range written from the constant.
extern const cli::Program CaptureProgram;

struct CaptureOptions {
  int frames = 1;
  std::string dump, png, gif;  // empty: not wanted
  std::string message;         // empty: the board's
  bool help = false, version = false;
};

/// Reads the arguments; false with a one-line reason when they are wrong.
/// Leaves `argv` as it is (arguments are not reordered).
bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error);

}  // namespace capture
