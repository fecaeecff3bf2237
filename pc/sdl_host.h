// The emulated PC's screen and keyboard in an SDL2 window.
//
//   picture   320x200 shown at 4:3 as on a VGA monitor, sharp
//             nearest-neighbour scaling, centred with black borders in a
//             resizable window (initially 640x480); the DAC's 6-bit values
//             widened to 8 bits (VgaDac::To8Bits); one picture per retrace
//   keys      key presses go to the keyboard buffer as the BIOS would put
//             them (bios_keys.h); closing the window counts as a press of
//             Esc; Ctrl+Break, and SIGINT from the terminal, leave the
//             Ctrl+Break keystroke
//   time      the system's monotonic clock; sleeps are real sleeps
//
// The only part of the emulated PC that includes SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host.h"

namespace pc {

class SdlHost : public Host {
 public:
  static constexpr int initial_width = 640;
  static constexpr int initial_height = 480;
  static constexpr std::uint16_t close_keystroke = 0x011B;  // Esc

  /// Opens the window; nullptr and a one-line reason when there is no
  /// display or SDL cannot start.
  static std::unique_ptr<SdlHost> Open(const char* title, std::string& error);
  ~SdlHost() override;

  std::int64_t NowNs() override;
  void SleepUntilNs(std::int64_t t_ns) override;
  void Present(const ScreenView& screen) override;
  void PollKeys(KeyboardBuffer& keys, KeyPoll why) override;
  void Exit(int status) override;

  std::int64_t presents() const { return presents_; }

 private:
  struct Sdl;
  explicit SdlHost(std::unique_ptr<Sdl> sdl);
  void Close();

  std::unique_ptr<Sdl> sdl_;
  std::int64_t presents_ = 0;
};

}  // namespace pc
