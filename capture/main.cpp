// SPDX-License-Identifier: GPL-2.0-or-later
// advert-capture: runs advert on the headless host and its virtual clock
// and writes what the screen showed (see capture_options.h).
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "advert.h"
#include "capture_files.h"
#include "capture_options.h"
#include "frame_buffer.h"
#include "headless_host.h"
#include "machine.h"
#include "runtime.h"
#include "same_file.h"
#include "video_bios.h"

namespace {

// Turns one run of advert into the requested files. The options are checked first, the GIF is
// opened, and a callback is hung on the headless host before advert::Advert() runs. During that
// call, retrace polls count towards the Enter press, while key-test polls count finished frames
// and take what the outputs need from the screen. The files are completed after Advert() returns.
constexpr std::uint16_t EnterKeystroke = 0x1C0D;

int Fail(const std::string& message) {
  std::fprintf(stderr, "advert-capture: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  capture::CaptureOptions options;
  std::string error;
  if (!capture::ParseCaptureOptions(argc, argv, options, error))
    return cli::usage_error(capture::CaptureProgram, error);
  if (options.help) return cli::print_help(capture::CaptureProgram);
  if (options.version) return cli::print_version(capture::CaptureProgram);
  // A run that writes nothing would look like success and leave nothing.
  if (options.dump.empty() && options.png.empty() && options.gif.empty()) {
    return cli::usage_error(capture::CaptureProgram, "nothing to write: give --dump, --png or --gif");
  }
  // Two outputs in one file would overwrite each other.
  const struct {
    const char* option;
    const std::string& file;
  } outputs[] = {{"--dump", options.dump}, {"--png", options.png}, {"--gif", options.gif}};
  // j starts past i, so a pair is compared once. An empty name is an output not asked for and
  // can't clash.
  for (std::size_t i = 0; i < std::size(outputs); ++i)
    for (std::size_t j = i + 1; j < std::size(outputs); ++j)
      if (!outputs[i].file.empty() && !outputs[j].file.empty() &&
          host_file::same_file(outputs[i].file, outputs[j].file)) {
        std::fprintf(stderr, "advert-capture: %s and %s name one file, '%s'\n", outputs[i].option,
                     outputs[j].option, outputs[j].file.c_str());
        return 2;
      }

  capture::GifWriter gif;
  std::vector<int> delays;
  if (!options.gif.empty()) {
    // Opened before the run, so a path that can't be written ends the program before advert
    // starts.
    if (!gif.Open(options.gif.c_str())) return Fail("cannot write " + options.gif);
    delays = capture::GifDelays(options.frames);
  }

  if (!options.message.empty()) advert::SetMessage(options.message);
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  int retraces = 0, frames_done = 0;
  bool gif_ok = true;
  std::vector<std::uint8_t> last_pixels;
  std::vector<pc::VgaDac::Color> last_palette;
  host.on_poll = [&](pc::KeyPoll why) {
    // The count sits behind the && so that only retrace polls raise it. The == presses Enter once:
    // with 3 frames, on the third retrace.
    if (why == pc::KeyPoll::Retrace && ++retraces == options.frames) host.press(EnterKeystroke);
    if (why != pc::KeyPoll::KeyTest) return;
    // The key test ends a frame: the screen now shows that frame's result.
    ++frames_done;
    pc::ScreenView screen = machine.screen();
    // A delay of 0 leaves the frame out. Add() stands before gif_ok so that later frames are still
    // added after a failure, which gif_ok remembers.
    if (!options.gif.empty() && delays[frames_done - 1] > 0)
      gif_ok = gif.Add(screen, delays[frames_done - 1]) && gif_ok;
    if (frames_done == options.frames) {
      // The view only points at pixels and palette, so both are copied for use after Advert() has
      // returned.
      last_pixels.assign(screen.pixels, screen.pixels + pc::FrameBuffer::ScreenBytes);
      last_palette.assign(screen.palette, screen.palette + pc::VgaDac::Entries);
    }
  };
  int status = advert::Advert();

  pc::ScreenView last{pc::Mode320x200x256, last_pixels.data(), last_palette.data()};
  // Close() comes before gif_ok so that it runs even when a frame failed.
  if (!options.gif.empty() && !(gif.Close() && gif_ok)) return Fail("cannot write " + options.gif);
  if (!options.dump.empty() && !capture::WriteDump(options.dump.c_str(), last))
    return Fail("cannot write " + options.dump);
  if (!options.png.empty() && !capture::WritePng(options.png.c_str(), last))
    return Fail("cannot write " + options.png);
  return status;
}
