// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bios_keys.h"
#include "picture_scaler.h"
#include "screen_colors.h"
#include "x11_row_painter.h"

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

constexpr int LargestWindowSide = 16384;

}  // namespace

std::optional<WindowSize> parse_window_size(const char* text) {
  if (!text) return std::nullopt;
  const char* end = text + std::strlen(text);
  WindowSize size{};
  auto [x, e1] = std::from_chars(text, end, size.width);
  if (e1 != std::errc() || x == text || x == end || *x != 'x') return std::nullopt;
  auto [tail, e2] = std::from_chars(x + 1, end, size.height);
  if (e2 != std::errc() || tail == x + 1 || tail != end) return std::nullopt;
  auto in_range = [](int v) { return v >= 1 && v <= LargestWindowSide; };
  if (!in_range(size.width) || !in_range(size.height)) return std::nullopt;
  return size;
}

struct SdlHost::Sdl {
  SDL_Window* window = nullptr;
  // On an X display whose colours are channels (TrueColor, DirectColor)
  // the X server paints the picture from rectangles; else the picture is
  // drawn into the window surface.
  std::unique_ptr<X11RowPainter> painter;
  // The window surface the picture was last laid out for.
  SDL_Surface* surface = nullptr;
  int surface_w = 0, surface_h = 0;
  // For window pixels neither 16 nor 32 bits wide: a 32-bit copy that SDL
  // converts into the window surface.
  SDL_Surface* staging = nullptr;
  PictureScaler scaler;
  std::uint32_t colors[VgaDac::Entries] = {};
  RgbTable mapped{};  // what colors[] were made from
  bool colors_valid = false;
  std::vector<SDL_Rect> rects;

  // The window pixel of every palette entry, remade where the DAC changed.
  template <typename Map>
  void map_colors(const ScreenView& screen, Map map) {
    for (int i = 0; i < VgaDac::Entries; ++i) {
      const std::uint32_t rgb = entry_rgb(screen, i);
      if (colors_valid && rgb == mapped[std::size_t(i)]) continue;
      mapped[std::size_t(i)] = rgb;
      colors[i] = map(red_of(rgb), green_of(rgb), blue_of(rgb));
    }
    colors_valid = true;
  }

  void invalidate() {
    scaler.invalidate();
    if (painter) painter->invalidate();
  }

  void free_staging() {
    if (staging) SDL_FreeSurface(staging);
    staging = nullptr;
  }
};

std::unique_ptr<SdlHost> SdlHost::open(const char* title, std::string& error) {
  const char* window_setting = std::getenv(WindowVariable);
  std::optional<WindowSize> window_size;
  if (window_setting) {
    window_size = parse_window_size(window_setting);
    if (!window_size) {
      error = std::string(WindowVariable) + " must be WIDTHxHEIGHT, such as 640x480 (it is '" +
              window_setting + "')";
      return nullptr;
    }
  }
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
  if (window_size) {
    sdl->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   window_size->width, window_size->height, SDL_WINDOW_RESIZABLE);
  } else {
    // The desktop's own size: the display keeps its mode. The window is
    // made that large from the start, so that it covers the screen even
    // where no window manager carries out the full-screen request.
    SDL_Rect bounds{0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &bounds);
    sdl->window = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                   SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl->window && SDL_GetWindowWMInfo(sdl->window, &info) && info.subsystem == SDL_SYSWM_X11)
    sdl->painter = X11RowPainter::open(info.info.x11.display, info.info.x11.window);
  SDL_Surface* surface = nullptr;
  if (sdl->window && !sdl->painter) surface = SDL_GetWindowSurface(sdl->window);
  if (!sdl->window || (!sdl->painter && !surface)) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    if (sdl->window) SDL_DestroyWindow(sdl->window);
    SDL_Quit();
    return nullptr;
  }
  SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(sdl)));
}

SdlHost::SdlHost(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}

SdlHost::~SdlHost() { close(); }

void SdlHost::close() {
  if (!sdl_) return;
  sdl_->painter.reset();
  sdl_->free_staging();
  SDL_DestroyWindow(sdl_->window);
  SDL_Quit();
  sdl_.reset();
}

// On an X display the painter sends the rows that changed as rectangles
// for the X server to fill. Elsewhere the picture is scaled by the host's
// CPU straight into the window's surface (or its 32-bit copy), only the
// rows that changed. No GPU renderer is used, which on a machine without
// one would cost more than the advert itself.
void SdlHost::present(const ScreenView& screen) {
  Sdl& s = *sdl_;
  if (s.painter) {
    s.map_colors(screen, [&](auto r, auto g, auto b) { return s.painter->pixel(r, g, b); });
    int w = 0, h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    s.painter->present(screen.pixels, screen.row_writes, s.colors, w, h);
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);  // new after a resize
  if (!surface) return;
  if (surface != s.surface || surface->w != s.surface_w || surface->h != s.surface_h) {
    s.surface = surface;
    s.surface_w = surface->w;
    s.surface_h = surface->h;
    s.free_staging();
    int bytes = surface->format->BytesPerPixel;
    if (bytes != 2 && bytes != 4) {
      s.staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (!s.staging) return;
    }
    s.scaler.layout(surface->w, surface->h);
    s.colors_valid = false;
  }
  SDL_Surface* target = s.staging ? s.staging : surface;

  s.map_colors(screen, [&](auto r, auto g, auto b) { return SDL_MapRGB(target->format, r, g, b); });
  std::uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);

  bool full = s.scaler.full();
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  const auto& bands =
      target->format->BytesPerPixel == 2
          ? s.scaler.draw<std::uint16_t>(screen.pixels, s.colors, black, target->pixels, target->pitch,
                                          screen.row_writes)
          : s.scaler.draw<std::uint32_t>(screen.pixels, s.colors, black, target->pixels, target->pitch,
                                          screen.row_writes);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (bands.empty()) return;

  const PictureRect& pic = s.scaler.picture();
  s.rects.clear();
  for (const PictureScaler::Band& b : bands)
    s.rects.push_back(full ? SDL_Rect{0, b.y, surface->w, b.h} : SDL_Rect{pic.x, b.y, pic.w, b.h});
  if (s.staging) {
    for (SDL_Rect r : s.rects) {
      SDL_Rect to = r;
      SDL_BlitSurface(s.staging, &r, surface, &to);
    }
  }
  SDL_UpdateWindowSurfaceRects(s.window, s.rects.data(), int(s.rects.size()));
}

void SdlHost::poll_keys(KeyboardBuffer& keys, KeyPoll why) {
  take_break(keys);
  // The frame's key test follows its retrace, whose poll has just taken
  // the window's events: asking the display server again so soon would
  // only cost a round trip.
  if (why == KeyPoll::KeyTest) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      keys.push(CloseKeystroke);
    } else if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          sdl_->invalidate();  // what the window shows may be gone
          break;
        default: break;
      }
    } else if (e.type == SDL_KEYDOWN) {
      SDL_Keymod m = SDL_GetModState();
      KeyModifiers mods{(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0,
                        (m & KMOD_NUM) != 0};
      if (auto k = bios_keystroke(e.key.keysym.scancode, mods)) keys.push(*k);
    }
  }
}

void SdlHost::exit() { close(); }

}  // namespace pc
