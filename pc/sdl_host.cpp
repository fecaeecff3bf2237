#include "sdl_host.h"

#include <SDL.h>

#include <csignal>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <ctime>
#include <cerrno>

#include "bios_keys.h"
#include "frame_buffer.h"
#include "video_bios.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

// For builds with the leak sanitizer: the suppressions of the root build
// (SDL starts the system's D-Bus library, which keeps buffers to the end of
// the process).
#ifdef QUORVANE_LSAN_SUPPRESSIONS
extern "C" const char* __lsan_default_options() {
  return "suppressions='" QUORVANE_LSAN_SUPPRESSIONS "':print_suppressions=0";
}
#endif

namespace pc {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnSigint(int) { interrupted = 1; }

std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The largest 4:3 rectangle that fits the output, centred.
SDL_Rect PictureRect(int out_w, int out_h) {
  int w = out_w, h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace

struct SdlHost::Sdl {
  SDL_Window* window = nullptr;
  std::int64_t start_ns = 0;
  // The window surface the picture was last laid out for.
  SDL_Surface* surface = nullptr;
  int surface_w = 0, surface_h = 0;
  SDL_Rect picture{};
  std::vector<int> source_x;  // for each picture column, its screen column
};

std::unique_ptr<SdlHost> SdlHost::Open(const char* title, std::string& error) {
  // Without a display SDL would fall back to drawing into memory nobody
  // sees; unless a driver is asked for by name, refuse before trying.
  bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!driver_chosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  if (!driver_chosen && !std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT is Ctrl+Break here
  // The window surface is the X server's shared memory, not a texture of
  // a GPU (or software GL) renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const char* name = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    error = std::string("cannot open the display ") + (name ? name : "") + ": " + SDL_GetError();
    return nullptr;
  }
  std::string driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    error = "cannot open the display (SDL found only its '" + driver + "' driver)";
    return nullptr;
  }
  auto sdl = std::make_unique<Sdl>();
  sdl->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 initial_width, initial_height, SDL_WINDOW_RESIZABLE);
  if (!sdl->window || !SDL_GetWindowSurface(sdl->window)) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    if (sdl->window) SDL_DestroyWindow(sdl->window);
    SDL_Quit();
    return nullptr;
  }
  std::signal(SIGINT, OnSigint);
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, 50'000UL);  // wake within 50 us of the retrace
#endif
  sdl->start_ns = MonotonicNs();
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(sdl)));
}

SdlHost::SdlHost(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}

SdlHost::~SdlHost() { Close(); }

void SdlHost::Close() {
  if (!sdl_) return;
  SDL_DestroyWindow(sdl_->window);
  SDL_Quit();
  sdl_.reset();
}

std::int64_t SdlHost::NowNs() { return MonotonicNs() - sdl_->start_ns; }

void SdlHost::SleepUntilNs(std::int64_t t_ns) {
  std::int64_t wake = sdl_->start_ns + t_ns;
  timespec ts{time_t(wake / 1'000'000'000), long(wake % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (interrupted) return;
  }
}

// The picture is scaled by the host's CPU straight into the window's
// surface: each picture row is built once from its screen row through the
// column map and copied to the rows below that show the same screen row.
// No GPU renderer is used, which on a machine without one would cost more
// than the advert itself.
void SdlHost::Present(const ScreenView& screen) {
  ++presents_;
  SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window);  // new after a resize
  if (!surface) return;
  if (surface != sdl_->surface || surface->w != sdl_->surface_w || surface->h != sdl_->surface_h) {
    sdl_->surface = surface;
    sdl_->surface_w = surface->w;
    sdl_->surface_h = surface->h;
    sdl_->picture = PictureRect(surface->w, surface->h);
    sdl_->source_x.resize(std::size_t(sdl_->picture.w));
    for (int x = 0; x < sdl_->picture.w; ++x)
      sdl_->source_x[std::size_t(x)] = x * FrameBuffer::Width / sdl_->picture.w;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  std::uint32_t colors[VgaDac::Entries];
  for (int i = 0; i < VgaDac::Entries; ++i) {
    const VgaDac::Color& c = screen.palette[i];
    colors[i] = screen.video_mode == Mode320x200x256
                    ? SDL_MapRGB(surface->format, VgaDac::To8Bits(c.red),
                                 VgaDac::To8Bits(c.green), VgaDac::To8Bits(c.blue))
                    : SDL_MapRGB(surface->format, 0, 0, 0);
  }
  const SDL_Rect& pic = sdl_->picture;
  if (surface->format->BytesPerPixel == 4 && SDL_LockSurface(surface) == 0) {
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    int previous_source_y = -1;
    std::uint32_t* previous_row = nullptr;
    for (int y = 0; y < pic.h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(base + std::size_t(pic.y + y) * surface->pitch) + pic.x;
      int source_y = y * FrameBuffer::Height / pic.h;
      if (source_y == previous_source_y) {
        std::memcpy(row, previous_row, std::size_t(pic.w) * 4);
        continue;
      }
      const std::uint8_t* src = screen.pixels + source_y * FrameBuffer::Width;
      for (int x = 0; x < pic.w; ++x) row[x] = colors[src[sdl_->source_x[std::size_t(x)]]];
      previous_source_y = source_y;
      previous_row = row;
    }
    SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurfaceRects(sdl_->window, &pic, 1);
}

void SdlHost::PollKeys(KeyboardBuffer& keys, KeyPoll) {
  if (interrupted) {
    interrupted = 0;
    keys.Push(KeyboardBuffer::BreakKeystroke);
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      keys.Push(close_keystroke);
    } else if (e.type == SDL_KEYDOWN) {
      SDL_Keymod m = SDL_GetModState();
      KeyModifiers mods{(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0,
                        (m & KMOD_NUM) != 0};
      if (auto k = BiosKeystroke(e.key.keysym.scancode, mods)) keys.Push(*k);
    }
  }
}

void SdlHost::Exit(int) { Close(); }

}  // namespace pc
