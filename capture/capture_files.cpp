// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture_files.h"

#include <gif_lib.h>
#include <png.h>

#include <unistd.h>

#include <array>
#include <cstdio>

#include "frame_buffer.h"
#include "replace_file.h"
#include "vga_dac.h"

namespace capture {

namespace {

// Turns a screen view, which is a palette index per pixel plus the palette, into a raw dump, a PNG
// or an animated GIF. The outputs go through a FileReplacement in the order begin, write, commit,
// so a failed step means no commit. WriteDump and WritePng do this in one call, while GifWriter
// spreads it over Open, Add and Close, to be called in that order. Between those calls it keeps
// the RGB of the last picture, to find what changed, and ok_, which stays false after a failed
// step and makes Close drop the file.
constexpr int Width = pc::FrameBuffer::Width;
constexpr int Height = pc::FrameBuffer::Height;

// Hundredths of a second at which frame k is due, rounded.
int DueCs(int k) { return int((std::int64_t(k - 1) * 100 + 35) / 70); }

// Each output replaces its file whole (see replace_file.h): a capture that
// fails or is interrupted leaves the previous picture as it was.
constexpr char TempPrefix[] = ".advert-capture.";

// Folds the refusals of begin, a refused link among them, into false, so callers learn that it
// failed but not why.
bool Begin(replace::FileReplacement& file, const char* path) {
  return file.begin(path) == replace::FileReplacement::Begun::Yes;
}

// Puts the file in place; a file written in place says so, in one line.
bool Commit(replace::FileReplacement& file, const char* path) {
  const replace::FileReplacement::Committed done = file.commit();
  // After Busy the file was left as it was, so a note that it was written in place would be
  // untrue.
  if (done != replace::FileReplacement::Committed::Busy && !file.why().empty())
    std::fprintf(stderr, "advert-capture: %s written in place: %s\n", path, file.why().c_str());
  return done == replace::FileReplacement::Committed::Yes;
}

}  // namespace

bool WriteDump(const char* path, const pc::ScreenView& screen) {
  std::vector<std::uint8_t> bytes(screen.pixels, screen.pixels + pc::FrameBuffer::ScreenBytes);
  // Entry i lands at ScreenBytes + 3 * i, for example entry 2 at 64006, with its 6-bit values
  // stored unwidened.
  for (int i = 0; i < pc::VgaDac::Entries; ++i) {
    const pc::VgaDac::Color& c = screen.palette[i];
    bytes.insert(bytes.end(), {c.red, c.green, c.blue});
  }
  replace::FileReplacement file(TempPrefix);
  // The chain stops at the first failure, and the replacement then goes out of scope uncommitted.
  return Begin(file, path) && file.write(bytes.data(), bytes.size()) && Commit(file, path);
}

bool WritePng(const char* path, const pc::ScreenView& screen) {
  std::vector<std::uint8_t> rgb(Width * Height * 3);
  for (int p = 0; p < Width * Height; ++p) {
    const pc::VgaDac::Color& c = screen.palette[screen.pixels[p]];
    rgb[3 * p] = pc::VgaDac::to_8_bits(c.red);
    rgb[3 * p + 1] = pc::VgaDac::to_8_bits(c.green);
    rgb[3 * p + 2] = pc::VgaDac::to_8_bits(c.blue);
  }
  // libpng wants the structure zeroed and its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Width;
  image.height = Height;
  image.format = PNG_FORMAT_RGB;
  // Into memory first, then into the replacement's file.
  png_alloc_size_t size = 0;
  // With no buffer given, libpng just reports the size needed; the second call encodes into a
  // buffer of that size and sets size to the bytes really written.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  std::vector<std::uint8_t> png(size);
  ok = ok && png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  replace::FileReplacement file(TempPrefix);
  return ok && Begin(file, path) && file.write(png.data(), size) && Commit(file, path);
}

std::vector<int> GifDelays(int frames) {
  // A negative count must not reach the vector, where it would convert to a huge size.
  std::vector<int> delays(frames > 0 ? frames : 0, 0);
  for (int k = 1; k <= frames; k += 2) {
    int next = k + 2 <= frames ? k + 2 : frames + 1;
    // With 3 frames, frame 1 is due at 0 and frame 3 at 3 cs, a delay of 3; frame 4 is due at 4,
    // so the second picture gets 1, raised to 2.
    int delay = DueCs(next) - DueCs(k);
    delays[k - 1] = delay < 2 ? 2 : delay;
  }
  return delays;
}

GifWriter::GifWriter() : file_(std::make_unique<replace::FileReplacement>(TempPrefix)) {}

// Not closed by Close(): the GIF is dropped, the previous one stays.
GifWriter::~GifWriter() {
  int error = 0;
  // Close sets gif_ to null, so the handle is not closed twice. This runs before file_ is
  // destroyed.
  if (gif_) EGifCloseFile(gif_, &error);
}

bool GifWriter::Open(const char* path) {
  path_ = path;
  if (!Begin(*file_, path)) return false;
  // giflib closes the descriptor it is given, so it gets a duplicate and file_ keeps its own for
  // the commit.
  int fd = dup(file_->fd());
  int error = 0;
  gif_ = fd >= 0 ? EGifOpenFileHandle(fd, &error) : nullptr;  // closes fd when done
  if (!gif_) {
    if (fd >= 0) close(fd);
    file_->abandon();
    return false;
  }
  // Must come before the screen descriptor, which writes the version header; extension blocks need
  // GIF89a.
  EGifSetGifVersion(gif_, true);
  ok_ = EGifPutScreenDesc(gif_, Width, Height, 8, 0, nullptr) == GIF_OK;
  // Loop for ever (the Netscape application extension).
  static const GifByteType app[] = "NETSCAPE2.0";
  // Sub-block id 1, then the 16-bit repeat count, where 0 means without end.
  static const GifByteType loop[] = {1, 0, 0};
  ok_ = ok_ && EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(gif_, 11, app) == GIF_OK &&
        EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK &&
        EGifPutExtensionTrailer(gif_) == GIF_OK;
  shown_.clear();
  return ok_;
}

bool GifWriter::Add(const pc::ScreenView& screen, int delay_cs) {
  if (!gif_ || !ok_) return false;
  std::vector<std::uint32_t> rgb(Width * Height);
  // Pictures are compared as RGB, not as indices, because a palette change alters the screen while
  // the pixel bytes stay the same.
  for (int p = 0; p < Width * Height; ++p) rgb[p] = pc::VgaDac::rgb(screen.palette[screen.pixels[p]]);

  // The rectangle that changed since the picture shown so far.
  int left = 0, top = 0, right = Width - 1, bottom = Height - 1;
  if (!shown_.empty()) {
    // The bounds start inside out, so the first difference sets them and right stays -1 when there
    // is none.
    left = Width, top = Height, right = -1, bottom = -1;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (rgb[y * Width + x] != shown_[y * Width + x]) {
          if (x < left) left = x;
          if (x > right) right = x;
          if (y < top) top = y;
          bottom = y;
        }
    if (right < 0) left = top = right = bottom = 0;  // unchanged: one pixel
  }
  shown_ = rgb;

  // The colours of the rectangle, in order of first use.
  std::vector<GifColorType> colors;
  // Maps a DAC entry to its place in the picture's colour table, -1 until met. Entries of equal
  // RGB share a place.
  std::array<int, pc::VgaDac::Entries> local;
  local.fill(-1);
  const int w = right - left + 1, h = bottom - top + 1;
  std::vector<GifPixelType> indices(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t entry = screen.pixels[(top + y) * Width + left + x];
      if (local[entry] < 0) {
        std::uint32_t c = rgb[(top + y) * Width + left + x];
        int found = -1;
        for (std::size_t i = 0; i < colors.size() && found < 0; ++i)
          if ((std::uint32_t(colors[i].Red) << 16 | colors[i].Green << 8 | colors[i].Blue) == c)
            found = int(i);
        if (found < 0) {
          found = int(colors.size());
          colors.push_back({GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)});
        }
        local[entry] = found;
      }
      indices[std::size_t(y) * w + x] = GifPixelType(local[entry]);
    }
  // giflib takes only tables whose size is a power of two: 5 colours become 8, the rest padded
  // with black.
  int size = 2;
  while (size < int(colors.size())) size *= 2;
  colors.resize(size, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(size, colors.data());

  GraphicsControlBlock gcb{};
  // The picture stays on screen, which the next one relies on when it stores just its changed
  // rectangle.
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.DelayTime = delay_cs;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  std::size_t ext_len = EGifGCBToExtension(&gcb, ext);
  ok_ = map && EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(ext_len), ext) == GIF_OK &&
        EGifPutImageDesc(gif_, left, top, w, h, false, map) == GIF_OK;
  for (int y = 0; y < h && ok_; ++y)
    ok_ = EGifPutLine(gif_, &indices[std::size_t(y) * w], w) == GIF_OK;
  GifFreeMapObject(map);
  return ok_;
}

bool GifWriter::Close() {
  if (!gif_) return false;
  int error = 0;
  // Closing writes the GIF's trailer and flushes, so it has to come before the commit.
  bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
  gif_ = nullptr;
  if (!(closed && ok_)) {
    file_->abandon();
    return false;
  }
  return Commit(*file_, path_.c_str());
}

}  // namespace capture
