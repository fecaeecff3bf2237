// The command line of advert-capture:
//
//   advert-capture [--frames N] [--dump FILE] [--png FILE] [--gif FILE]
//
//   --frames N   frames to run, 1..1000000 (default 1); a key is pressed
//                during frame N, so N frames complete
//   --dump FILE  after frame N: frame buffer and DAC, 64,768 bytes
//   --png FILE   after frame N: the screen as a 320x200 RGB PNG
//   --gif FILE   frames 1..N as an animated GIF at the advert's speed
//
// "--option=value" is accepted too.
#pragma once

#include <string>

namespace capture {

inline constexpr int MaxCaptureFrames = 1'000'000;
inline constexpr const char* CaptureUsage =
    "usage: advert-capture [--frames N] [--dump FILE] [--png FILE] [--gif FILE]";

struct CaptureOptions {
  int frames = 1;
  std::string dump, png, gif;  // empty: not wanted
  bool help = false;
};

/// Reads the arguments; false with a one-line reason when they are wrong.
bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error);

}  // namespace capture
