// GIF delays, the capture options, and the files advert-capture writes;
// then advert-capture itself.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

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
#include "runtime.h"

namespace capture {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("advert_capture_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int DueCs(int k) { return int((std::int64_t(k - 1) * 100 + 35) / 70); }

// Every second frame is kept and starts, in the GIF, when it is due in
// real time (rounded to the hundredth); no delay is under 2 cs, and the
// animation lasts as long as the frames do (the last picture may be
// stretched by one hundredth to reach 2 cs).
TEST(GifDelaysTest, KeepsRealTime) {
  for (int frames : {1, 2, 3, 7, 70, 200, 701}) {
    std::vector<int> delays = GifDelays(frames);
    ASSERT_EQ(int(delays.size()), frames);
    EXPECT_GT(delays[0], 0) << "frame 1 is always shown";
    int gif_time = 0, kept = 0;
    for (int k = 1; k <= frames; ++k) {
      EXPECT_EQ(delays[k - 1] > 0, k % 2 == 1) << frames << " frames, frame " << k;
      if (delays[k - 1] == 0) continue;
      ++kept;
      EXPECT_EQ(gif_time, DueCs(k)) << frames << " frames, frame " << k;
      EXPECT_GE(delays[k - 1], 2) << frames << " frames, frame " << k;
      EXPECT_LE(delays[k - 1], 3) << frames << " frames, frame " << k;
      gif_time += delays[k - 1];
    }
    EXPECT_GE(gif_time - DueCs(frames + 1), 0) << frames;
    EXPECT_LE(gif_time - DueCs(frames + 1), 1) << frames;
    if (frames == 701) {
      EXPECT_EQ(kept, 351);  // 35 pictures a second
    }
  }
}

TEST(CaptureOptionsTest, Accepted) {
  struct Case {
    std::vector<const char*> args;
    int frames;
    const char *dump, *png, *gif;
  } cases[] = {
      {{}, 1, "", "", ""},
      {{"--frames", "320"}, 320, "", "", ""},
      {{"--frames=1000000", "--dump", "a.bin"}, 1000000, "a.bin", "", ""},
      {{"--png=s.png", "--gif", "m.gif", "--frames", "7"}, 7, "", "s.png", "m.gif"},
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
}

TEST(CaptureOptionsTest, Refused) {
  const std::vector<const char*> cases[] = {
      {"--frames"}, {"--frames", "0"}, {"--frames", "-3"}, {"--frames", "12x"},
      {"--frames", "1000001"}, {"--frames="}, {"--dump"}, {"--png="}, {"--fps", "70"},
      {"frames"},
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv = {"advert-capture"};
    argv.insert(argv.end(), args.begin(), args.end());
    CaptureOptions o;
    std::string error;
    EXPECT_FALSE(ParseCaptureOptions(int(argv.size()), argv.data(), o, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// Screens of a short run of the advert, as the capture sees them.
struct Screens {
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
    pc::ScreenView v = machine.Screen();
    s.pixels.emplace_back(v.pixels, v.pixels + 64000);
    s.palettes.emplace_back(v.palette, v.palette + 256);
  }
  return s;
}

std::uint32_t Rgb(const pc::VgaDac::Color& c) {
  return std::uint32_t(pc::VgaDac::To8Bits(c.red)) << 16 |
         std::uint32_t(pc::VgaDac::To8Bits(c.green)) << 8 | pc::VgaDac::To8Bits(c.blue);
}

TEST(CaptureFilesTest, DumpAndPngHoldTheScreen) {
  TempDir dir;
  Screens s = RunFrames(3);
  pc::ScreenView v{0x13, s.pixels[2].data(), s.palettes[2].data()};
  ASSERT_TRUE(WriteDump(dir.File("d.bin").c_str(), v));
  std::vector<std::uint8_t> dump = ReadAll(dir.File("d.bin"));
  ASSERT_EQ(dump.size(), 64768u);
  EXPECT_TRUE(std::equal(s.pixels[2].begin(), s.pixels[2].end(), dump.begin()));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dump[64000 + 3 * i], s.palettes[2][i].red);
    EXPECT_EQ(dump[64000 + 3 * i + 1], s.palettes[2][i].green);
    EXPECT_EQ(dump[64000 + 3 * i + 2], s.palettes[2][i].blue);
  }

  ASSERT_TRUE(WritePng(dir.File("s.png").c_str(), v));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.File("s.png").c_str()));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (int p = 0; p < 64000; ++p) {
    std::uint32_t expected = Rgb(s.palettes[2][s.pixels[2][p]]);
    ASSERT_EQ(std::uint32_t(rgb[3 * p] << 16 | rgb[3 * p + 1] << 8 | rgb[3 * p + 2]), expected) << p;
  }
  EXPECT_FALSE(WriteDump(dir.File("missing/d.bin").c_str(), v));
  EXPECT_FALSE(WritePng(dir.File("missing/s.png").c_str(), v));
}

// Decoding the GIF and laying each picture over the last gives every
// captured screen back, with the delays asked for.
TEST(CaptureFilesTest, GifPicturesComposeToTheScreens) {
  TempDir dir;
  const int frames = 40;
  Screens s = RunFrames(frames);
  std::vector<int> delays = GifDelays(frames);
  GifWriter gif;
  ASSERT_TRUE(gif.Open(dir.File("m.gif").c_str()));
  std::vector<int> kept;
  for (int k = 1; k <= frames; ++k)
    if (delays[k - 1] > 0) {
      ASSERT_TRUE(gif.Add({0x13, s.pixels[k - 1].data(), s.palettes[k - 1].data()}, delays[k - 1]));
      kept.push_back(k);
    }
  ASSERT_TRUE(gif.Close());

  int error = 0;
  GifFileType* in = DGifOpenFileName(dir.File("m.gif").c_str(), &error);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(DGifSlurp(in), GIF_OK);
  EXPECT_EQ(in->SWidth, 320);
  EXPECT_EQ(in->SHeight, 200);
  ASSERT_EQ(in->ImageCount, int(kept.size()));
  std::vector<std::uint32_t> canvas(64000, 0);
  for (int i = 0; i < in->ImageCount; ++i) {
    const SavedImage& im = in->SavedImages[i];
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(in, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, delays[kept[i] - 1]);
    const ColorMapObject* map = im.ImageDesc.ColorMap;
    ASSERT_NE(map, nullptr);
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const GifColorType& c = map->Colors[im.RasterBits[y * im.ImageDesc.Width + x]];
        canvas[(im.ImageDesc.Top + y) * 320 + im.ImageDesc.Left + x] =
            std::uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue;
      }
    if (i > 0) {
      EXPECT_LT(im.ImageDesc.Height, 200) << "only the changed rows";
    }
    int k = kept[i];
    for (int p = 0; p < 64000; ++p)
      ASSERT_EQ(canvas[p], Rgb(s.palettes[k - 1][s.pixels[k - 1][p]])) << "frame " << k << " pixel " << p;
  }
  DGifCloseFile(in, &error);
}

// advert-capture itself, checked against the first frame and the
// 320-frame crossing of the scroll band.
class CaptureProgramTest : public ::testing::Test {
 protected:
  int Run(const std::string& args) {
    std::string command = std::string(ADVERT_CAPTURE) + " " + args + " 2>" + dir.File("err.txt");
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Errors() {
    std::vector<std::uint8_t> e = ReadAll(dir.File("err.txt"));
    return {e.begin(), e.end()};
  }
  TempDir dir;
};

TEST_F(CaptureProgramTest, DumpAfterTheFirstFrame) {
  ASSERT_EQ(Run("--frames 1 --dump " + dir.File("d.bin")), 0) << Errors();
  std::vector<std::uint8_t> d = ReadAll(dir.File("d.bin"));
  ASSERT_EQ(d.size(), 64768u);
  auto entry = [&](int i) { return std::array<int, 3>{d[64000 + 3 * i], d[64000 + 3 * i + 1], d[64000 + 3 * i + 2]}; };
  for (auto [from, to] : {std::pair{106, 120}, {128, 142}, {146, 155}, {157, 171}})
    for (int i = from; i <= to; ++i) EXPECT_NE(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(106), (std::array<int, 3>{7, 7, 63}));
  EXPECT_EQ(entry(113), (std::array<int, 3>{63, 63, 63}));
  for (int i : {105, 121, 127, 143, 145, 156, 172, 175, 180})
    EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(181), (std::array<int, 3>{63, 63, 0}));
  for (int y = 0; y < 180; ++y) EXPECT_EQ(d[y * 320 + 17], y + 1);
  for (int r = 1; r <= 8; ++r)  // column 0 of '.' (its dot lies further right)
    EXPECT_EQ(d[(184 + r) * 320 + 319], 0);
}

TEST_F(CaptureProgramTest, DumpAfter320Frames) {
  ASSERT_EQ(Run("--frames=320 --dump=" + dir.File("d.bin")), 0) << Errors();
  std::vector<std::uint8_t> d = ReadAll(dir.File("d.bin"));
  ASSERT_EQ(d.size(), 64768u);
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  advert::SetUp();  // for FontTable
  for (int x = 0; x < 320; ++x)
    for (int r = 1; r <= 8; ++r) {
      bool set = advert::FontTable[advert::ScrollText[x / 8 + 1] + 1][r] & (0x80 >> (x % 8));
      ASSERT_EQ(d[(184 + r) * 320 + x], set ? 181 : 0) << x << "," << r;
    }
}

TEST_F(CaptureProgramTest, RefusesBadOptionsAndUnwritableFiles) {
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--frames 0", "--frames"},
      {"--colour", "unknown option"},
      {"--dump " + dir.File("missing/d.bin"), "cannot write"},
      {"--png " + dir.File("missing/s.png"), "cannot write"},
      {"--gif " + dir.File("missing/m.gif"), "cannot write"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(c.args), 0) << c.args;
    EXPECT_NE(Errors().find(c.message), std::string::npos) << c.args << ": " << Errors();
  }
}

TEST_F(CaptureProgramTest, WritesAllThreeFiles) {
  ASSERT_EQ(Run("--frames 30 --dump " + dir.File("d.bin") + " --png " + dir.File("s.png") +
                " --gif " + dir.File("m.gif")),
            0)
      << Errors();
  EXPECT_EQ(fs::file_size(dir.File("d.bin")), 64768u);
  std::vector<std::uint8_t> png = ReadAll(dir.File("s.png"));
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  std::vector<std::uint8_t> gif = ReadAll(dir.File("m.gif"));
  ASSERT_GE(gif.size(), 6u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
}

}  // namespace
}  // namespace capture
