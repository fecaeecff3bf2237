// SPDX-License-Identifier: GPL-2.0-or-later
// The files advert-capture writes from a picture of the emulated screen.
//
//   dump  64,000 frame-buffer bytes (mode 13h, row after row), then the
//         768 DAC bytes (6-bit red, green, blue, entry 0 first): 64,768
//   PNG   320x200, 8-bit RGB, each pixel its DAC entry widened to 8 bits
//   GIF   animated, looping; every picture carries its own colour table of
//         the colours it uses, and after the first only the rectangle
//         that changed is stored (kept under the next picture)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_buffer.h"
#include "host.h"

struct GifFileType;
namespace replace {
class FileReplacement;
}

namespace capture {

inline constexpr int DumpBytes = pc::FrameBuffer::ScreenBytes + 3 * pc::VgaDac::Entries;

// Each file is replaced whole, as replace_file.h tells: a capture that fails
// or is interrupted leaves the previous file as it was.

/// Writes the dump; false if the file cannot be written.
bool WriteDump(const char* path, const pc::ScreenView& screen);
/// Writes the PNG; false if the file cannot be written.
bool WritePng(const char* path, const pc::ScreenView& screen);

/// Which of frames 1..frames go into the GIF, and for how long each shows.
///
/// GIF delays count hundredths of a second, and browsers stretch delays
/// under 2 to 10, while the advert makes 70 frames a second (1.43 cs
/// each). So the GIF keeps every second frame (1, 3, 5, ...: 35 pictures
/// a second, the bars two phases and the text two pixels on per picture),
/// and each picture shows until the next kept frame is due, the due times
/// (k - 1) * 100 / 70 cs rounded to whole hundredths: the delays run
/// 3, 3, 3, 2, 3, 3, 3 over and over (7 pictures in 20 cs), every picture
/// appears within half a hundredth of its real time and nothing drifts. The last picture shows
/// until frame frames + 1 would be due, but at least 2 cs.
/// Returns, for each frame (index k - 1), its delay in cs or 0 if dropped.
std::vector<int> GifDelays(int frames);

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  /// Begins replacing the file; false if it cannot be written.
  bool Open(const char* path);
  /// Adds a picture shown for `delay_cs` hundredths of a second.
  bool Add(const pc::ScreenView& screen, int delay_cs);
  /// Finishes the GIF and puts it in place of the file; false if it could
  /// not be written in full, the file then as it was. A GIF not closed is
  /// dropped.
  bool Close();

 private:
  std::unique_ptr<replace::FileReplacement> file_;
  std::string path_;
  GifFileType* gif_ = nullptr;
  bool ok_ = true;
  std::vector<std::uint32_t> shown_;  // RGB of every pixel shown so far
};

}  // namespace capture
