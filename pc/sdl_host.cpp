#include "sdl_host.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cerrno>

#include "bios_keys.h"
#include "frame_buffer.h"
#include "video_bios.h"

#ifdef __linux__
#include <sys/prctl.h>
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
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::int64_t start_ns = 0;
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
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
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
  if (sdl->window) sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
  if (sdl->renderer)
    sdl->texture = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, FrameBuffer::width,
                                     FrameBuffer::height);
  if (!sdl->texture) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    if (sdl->renderer) SDL_DestroyRenderer(sdl->renderer);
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
  SDL_DestroyTexture(sdl_->texture);
  SDL_DestroyRenderer(sdl_->renderer);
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

void SdlHost::Present(const ScreenView& screen) {
  ++presents_;
  std::uint32_t colors[VgaDac::entries];
  for (int i = 0; i < VgaDac::entries; ++i) {
    const VgaDac::Color& c = screen.palette[i];
    colors[i] = 0xFF000000u | std::uint32_t(VgaDac::To8Bits(c.red)) << 16 |
                std::uint32_t(VgaDac::To8Bits(c.green)) << 8 | VgaDac::To8Bits(c.blue);
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(sdl_->texture, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < FrameBuffer::height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* src = screen.pixels + y * FrameBuffer::width;
      for (int x = 0; x < FrameBuffer::width; ++x)
        row[x] = screen.video_mode == mode_320x200x256 ? colors[src[x]] : 0xFF000000u;
    }
    SDL_UnlockTexture(sdl_->texture);
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(sdl_->renderer, &out_w, &out_h);
  SDL_Rect dst = PictureRect(out_w, out_h);
  SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_->renderer);
  SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, &dst);
  SDL_RenderPresent(sdl_->renderer);
}

void SdlHost::PollKeys(KeyboardBuffer& keys, KeyPoll) {
  if (interrupted) {
    interrupted = 0;
    keys.Push(KeyboardBuffer::break_keystroke);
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
