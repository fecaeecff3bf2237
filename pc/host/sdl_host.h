// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated PC's screen and keyboard through SDL2.
//
//   screen    the whole screen (SDL's desktop full screen, no video mode
//             switch), the mouse pointer hidden; or, for development, a
//             resizable window when ADVERT_WINDOW=WIDTHxHEIGHT is set
//   picture   320x200 at 4:3, nearest neighbour, centred with black
//             borders (picture_scaler.h); the DAC's 6-bit values widened to
//             8 bits (VgaDac::to_8_bits); one picture per retrace. On an
//             X display the X server paints the rows that changed from
//             rectangles (x11_row_painter.h); elsewhere, or on an X
//             window whose pixels it cannot write, the rows are drawn
//             into SDL's window surface, in any pixel format the window
//             has (16- and 32-bit pixels drawn directly, others through
//             a 32-bit copy that SDL converts)
//   redraw    after a resize, an expose or a full-screen change the next
//             picture repaints the whole window, borders included
//   keys      key presses go to the keyboard buffer as the BIOS would put
//             them (bios_keys.h); closing the window counts as a press of
//             Esc; Ctrl+Break, and SIGINT from the terminal
//             (real_time_host.h), leave the Ctrl+Break keystroke
//   time      the real clock of real_time_host.h
//
// The only part of the emulated PC that includes SDL (and, with
// x11_row_painter.cpp, Xlib).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "real_time_host.h"

namespace pc {

/// The size of a development window, from ADVERT_WINDOW's "WIDTHxHEIGHT".
struct WindowSize {
  int width, height;
};
/// Reads an ADVERT_WINDOW value: nullopt when it is not two whole numbers
/// from 1 to 16384 joined by an 'x'.
std::optional<WindowSize> parse_window_size(const char* text);

class SdlHost : public RealTimeHost {
 public:
  static constexpr const char* WindowVariable = "ADVERT_WINDOW";
  static constexpr std::uint16_t CloseKeystroke = 0x011B;  // Esc

  /// Opens the screen (or the window that ADVERT_WINDOW asks for); nullptr
  /// and a one-line reason when there is no display or SDL cannot start.
  static std::unique_ptr<SdlHost> open(const char* title, std::string& error);
  ~SdlHost() override;

  void present(const ScreenView& screen) override;
  void poll_keys(KeyboardBuffer& keys, KeyPoll why) override;
  void exit() override;

 private:
  struct Sdl;
  explicit SdlHost(std::unique_ptr<Sdl> sdl);
  void close();

  std::unique_ptr<Sdl> sdl_;
};

}  // namespace pc
