// SPDX-License-Identifier: GPL-2.0-or-later
// GIF delays, the capture options, and the files advert-capture writes.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "advert.h"
#include "capture_files.h"
#include "capture_options.h"
#include "headless_host.h"
#include "machine.h"
#include "scratch_dir.h"
#include "runtime.h"

namespace capture {
namespace {

// Checks the delays, the option parser and the written files against values worked out apart from
// the code under test. For the files, RunFrames runs the advert on a headless machine and keeps
// copies of its screens; the tests write these out, read them back with ReadAll, libpng or giflib,
// and compare pixel by pixel through Rgb. The last test looks at the replacement itself: content,
// mode and leftovers in the directory. Files go into scratch directories, so the cases do not meet
// each other's output.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every second frame is kept (35 pictures a second) and the delays of the
// pictures run 3, 3, 3, 2, 3, 3, 3 hundredths over and over: 7 pictures in
// 20 cs, 14 frames of 1/70 s. The last picture shows until the frame after
// the last is due, rounded to the hundredth, but for at least 2 cs.
TEST(GifDelaysTest, EverySecondFrameAndThePattern3332333) {
  const int Pattern[7] = {3, 3, 3, 2, 3, 3, 3};
  const struct {
    // The total passes the due time of frame frames + 1 just where the last delay was stretched.
    // For 701 frames the last picture is due at 1000 cs and frame 702 at 1001, so its delay of 1
    // becomes 2 and the sum 1002.
    int frames, last, total;  // delay of the last picture, sum of all
  } cases[] = {
      {1, 2, 2},      // frame 2 is due at 1 cs: stretched to 2
      {2, 3, 3},      // frame 3 is due at 3 cs
      {3, 2, 5},      // frame 4 at 4 cs: the second picture (at 3 cs) stretched
      {7, 2, 11},
      {14, 3, 20},    // one whole pattern
      {15, 2, 22},
      {70, 3, 100},   // one second
      {701, 2, 1002},
  };
  for (const auto& c : cases) {
    std::vector<int> delays = GifDelays(c.frames);
    ASSERT_EQ(int(delays.size()), c.frames);
    std::vector<int> kept;
    for (int k = 1; k <= c.frames; ++k) {
      // Odd frames must have a delay and even ones 0, which is how GifDelays marks a dropped
      // frame.
      EXPECT_EQ(delays[k - 1] > 0, k % 2 == 1) << c.frames << " frames, frame " << k;
      if (delays[k - 1] > 0) kept.push_back(delays[k - 1]);
    }
    // Rounded up, since frame 1 is kept: 15 frames give 8 pictures.
    ASSERT_EQ(int(kept.size()), (c.frames + 1) / 2) << c.frames;
    // The last picture is left out here because its delay depends on where the run stops; it is
    // compared with c.last below.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
      EXPECT_EQ(kept[i], Pattern[i % 7]) << c.frames << " frames, picture " << i + 1;
    EXPECT_EQ(kept.back(), c.last) << c.frames;
    int total = 0;
    for (int d : kept) total += d;
    EXPECT_EQ(total, c.total) << c.frames;
  }
}

TEST(CaptureOptionsTest, Accepted) {
  // An empty string stands for a file that was not asked for, as in CaptureOptions.
  struct Case {
    std::vector<const char*> args;
    int frames;
    const char *dump, *png, *gif;
  } cases[] = {
      {{}, 1, "", "", ""},
      {{"--frames", "320"}, 320, "", "", ""},
      {{"--frames=1000000", "--dump", "a.bin"}, 1000000, "a.bin", "", ""},
      {{"--png=s.png", "--gif", "m.gif", "--frames", "7"}, 7, "", "s.png", "m.gif"},
      {{"--fr", "5", "--du=d"}, 5, "d", "", ""},  // abbreviations, as cli/ takes them
      {{"--dump", "--png"}, 1, "--png", "", ""},  // a value may begin with --
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"advert-capture"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(ParseCaptureOptions(int(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.frames, c.frames);
    EXPECT_EQ(o.dump, c.dump);
    EXPECT_EQ(o.png, c.png);
    EXPECT_EQ(o.gif, c.gif);
  }
  // The message is tried on its own, as Case has no field for it. The blanks and the tilde lie at
  // the two ends of printable ASCII.
  const char* argv[] = {"advert-capture", "--message", "Our board ~ 24 hours"};
  CaptureOptions o;
  std::string error;
  ASSERT_TRUE(ParseCaptureOptions(3, argv, o, error)) << error;
  EXPECT_EQ(o.message, "Our board ~ 24 hours");
}

TEST(CaptureOptionsTest, Refused) {
  // The numbers lie just outside the range, 0 and 1000001, or are not whole numbers. The rest are
  // missing or empty values, an unknown option, a stray operand and a tab, which is not printable.
  const std::vector<const char*> cases[] = {
      {"--frames"}, {"--frames", "0"}, {"--frames", "-3"}, {"--frames", "12x"},
      {"--frames", "1000001"}, {"--frames="}, {"--dump"}, {"--png="}, {"--fps", "70"},
      {"frames"}, {"--message="}, {"--message", "tab\there"},
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv = {"advert-capture"};
    argv.insert(argv.end(), args.begin(), args.end());
    CaptureOptions o;
    std::string error;
    EXPECT_FALSE(ParseCaptureOptions(int(argv.size()), argv.data(), o, error)) << args[0];
    // A refusal must also give its reason, not just return false.
    EXPECT_FALSE(error.empty());
  }
}

// Screens of a short run of the advert, as the capture sees them.
struct Screens {
  // Index i holds the screen after frame i + 1.
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<std::vector<pc::VgaDac::Color>> palettes;
};

Screens RunFrames(int frames) {
  Screens s;
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  advert::SetUp();
  for (int i = 0; i < frames; ++i) {
    advert::Frame();
    pc::ScreenView v = machine.screen();
    // The pixels and palette are copied because the machine is local to this function and its
    // screen goes with it.
    s.pixels.emplace_back(v.pixels, v.pixels + 64000);
    s.palettes.emplace_back(v.palette, v.palette + 256);
  }
  return s;
}

// Builds 0xRRGGBB from to_8_bits instead of calling VgaDac::rgb, which GifWriter::Add uses, so the
// GIF test does not compare that function with itself.
std::uint32_t Rgb(const pc::VgaDac::Color& c) {
  return std::uint32_t(pc::VgaDac::to_8_bits(c.red)) << 16 |
         std::uint32_t(pc::VgaDac::to_8_bits(c.green)) << 8 | pc::VgaDac::to_8_bits(c.blue);
}

TEST(CaptureFilesTest, DumpAndPngHoldTheScreen) {
  testing_support::ScratchDir dir;
  Screens s = RunFrames(3);
  // Index 2 is the third and last frame. The view points into s, so s has to outlive it.
  pc::ScreenView v{0x13, s.pixels[2].data(), s.palettes[2].data()};
  ASSERT_TRUE(WriteDump((dir / "d.bin").c_str(), v));
  std::vector<std::uint8_t> dump = ReadAll(dir / "d.bin");
  ASSERT_EQ(dump.size(), 64768u);
  EXPECT_TRUE(std::equal(s.pixels[2].begin(), s.pixels[2].end(), dump.begin()));
  for (int i = 0; i < 256; ++i) {
    // The dump keeps the DAC's own values, so they are compared without widening: entry 1 starts
    // at byte 64003.
    EXPECT_EQ(dump[64000 + 3 * i], s.palettes[2][i].red);
    EXPECT_EQ(dump[64000 + 3 * i + 1], s.palettes[2][i].green);
    EXPECT_EQ(dump[64000 + 3 * i + 2], s.palettes[2][i].blue);
  }

  ASSERT_TRUE(WritePng((dir / "s.png").c_str(), v));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "s.png").c_str()));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // Looked at before format is set to RGB below, because libpng converts on reading and would hide
  // a file stored in grey.
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on format, so the buffer is sized after format is set.
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (int p = 0; p < 64000; ++p) {
    std::uint32_t expected = Rgb(s.palettes[2][s.pixels[2][p]]);
    ASSERT_EQ(std::uint32_t(rgb[3 * p] << 16 | rgb[3 * p + 1] << 8 | rgb[3 * p + 2]), expected) << p;
  }
  // A directory that does not exist must come back as false from both writers.
  EXPECT_FALSE(WriteDump((dir / "missing/d.bin").c_str(), v));
  EXPECT_FALSE(WritePng((dir / "missing/s.png").c_str(), v));
}

// Decoding the GIF and laying each picture over the last gives every
// captured screen back, with the delays asked for.
TEST(CaptureFilesTest, GifPicturesComposeToTheScreens) {
  testing_support::ScratchDir dir;
  // Of 40 frames the 20 odd ones are kept, enough for the delay pattern to run more than twice.
  const int frames = 40;
  Screens s = RunFrames(frames);
  std::vector<int> delays = GifDelays(frames);
  GifWriter gif;
  ASSERT_TRUE(gif.Open((dir / "m.gif").c_str()));
  // Picture i of the GIF is frame kept[i], counted from 1, which gives both its delay and the
  // screen to compare with.
  std::vector<int> kept;
  for (int k = 1; k <= frames; ++k)
    if (delays[k - 1] > 0) {
      ASSERT_TRUE(gif.Add({0x13, s.pixels[k - 1].data(), s.palettes[k - 1].data()}, delays[k - 1]));
      kept.push_back(k);
    }
  // The file is put in place here, so it can be read back just after a successful Close.
  ASSERT_TRUE(gif.Close());

  int error = 0;
  GifFileType* in = DGifOpenFileName((dir / "m.gif").c_str(), &error);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(DGifSlurp(in), GIF_OK);
  EXPECT_EQ(in->SWidth, 320);
  EXPECT_EQ(in->SHeight, 200);
  ASSERT_EQ(in->ImageCount, int(kept.size()));
  // Not cleared between pictures: it builds up as a viewer's screen does when pictures are left
  // standing.
  std::vector<std::uint32_t> canvas(64000, 0);
  for (int i = 0; i < in->ImageCount; ++i) {
    const SavedImage& im = in->SavedImages[i];
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(in, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, delays[kept[i] - 1]);
    const ColorMapObject* map = im.ImageDesc.ColorMap;
    // The writer gives no global colour table, so a picture without its own could not be decoded.
    ASSERT_NE(map, nullptr);
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const GifColorType& c = map->Colors[im.RasterBits[y * im.ImageDesc.Width + x]];
        canvas[(im.ImageDesc.Top + y) * 320 + im.ImageDesc.Left + x] =
            std::uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue;
      }
    if (i > 0) {
      // The first picture covers the whole screen; a later one of full height would mean the
      // changed rectangle was not narrowed in this run.
      EXPECT_LT(im.ImageDesc.Height, 200) << "only the changed rows";
    }
    int k = kept[i];
    // The whole canvas is compared, not just the new rectangle, so a change that the rectangle
    // missed shows up as a wrong pixel.
    for (int p = 0; p < 64000; ++p)
      ASSERT_EQ(canvas[p], Rgb(s.palettes[k - 1][s.pixels[k - 1][p]])) << "frame " << k << " pixel " << p;
  }
  DGifCloseFile(in, &error);
}

// Each output replaces an existing file whole, keeping its mode; a GIF
// opened and never closed (the capture ended early) leaves the previous file
// as it was, with nothing beside it.
TEST(CaptureFilesTest, OutputsReplaceThePreviousFileWhole) {
  Screens s = RunFrames(1);
  const pc::ScreenView v{0x13, s.pixels[0].data(), s.palettes[0].data()};
  const struct {
    const char* what;
    // Null in the GIF rows, which go through GifWriter instead; close_gif counts for those rows
    // alone.
    bool (*write)(const char*, const pc::ScreenView&);
    bool close_gif;
    bool replaced;
  } cases[] = {
      {"dump", WriteDump, false, true},
      {"PNG", WritePng, false, true},
      {"GIF closed", nullptr, true, true},
      {"GIF never closed", nullptr, false, false},
  };
  for (const auto& c : cases) {
    testing_support::ScratchDir dir;
    const std::string file = dir / "picture";
    testing_support::write_file(file, "the previous picture");
    // A mode unlike the usual 0644 or 0600, so a new file that did not take over the old one's
    // mode would be noticed.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (c.write) {
      EXPECT_TRUE(c.write(file.c_str(), v)) << c.what;
    } else {
      // Declared inside this block so that its destructor has run before the checks below; until
      // then an unclosed GIF may still have its temporary file.
      GifWriter gif;
      ASSERT_TRUE(gif.Open(file.c_str())) << c.what;
      ASSERT_TRUE(gif.Add(v, 3)) << c.what;
      if (c.close_gif) {
        EXPECT_TRUE(gif.Close()) << c.what;
      }
    }
    const std::string now = testing_support::read_file(file);
    // Both sides must agree: the old text survives exactly in the case that is not to be replaced.
    EXPECT_EQ(now == "the previous picture", !c.replaced) << c.what;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
    // The directory is new for each case, so a single entry means that the picture stands alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << c.what << ": a temporary file left behind";
  }
}

}  // namespace
}  // namespace capture
