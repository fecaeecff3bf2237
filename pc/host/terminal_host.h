// The emulated PC's screen and keyboard in the terminal the program runs
// in (a console, an xterm, an SSH session).
//
//   picture   terminal_picture.h: half blocks, 4:3, centred, in 24-bit
//             colour when COLORTERM says "truecolor" or "24bit", else in
//             256 colours; fitted to the terminal's size (TIOCGWINSZ) and
//             drawn whole again after SIGWINCH; one picture per retrace,
//             only the cells that changed
//   pacing    the output goes through a non-blocking descriptor of its
//             own: while the terminal has not taken the last picture's
//             bytes, pictures are dropped, never queued
//   terminal  raw mode without echo, the alternate screen, the cursor
//             hidden; put back (attributes reset, cursor shown, the main
//             screen, the original modes) on every way out: a key,
//             Ctrl+C, the program's end, an error, SIGTERM and SIGHUP
//             (after which the signal ends the process as it would have),
//             a terminal that went away (status 1)
//   keys      any byte typed is a keystroke; Ctrl+C, and SIGINT
//             (real_time_host.h), leave the Ctrl+Break keystroke
//   time      the real clock of real_time_host.h
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "real_time_host.h"
#include "terminal_picture.h"

namespace pc {

/// The colours a terminal takes, from the value of COLORTERM (may be null).
TerminalColors ColorsFromColorterm(const char* colorterm);

class TerminalHost : public RealTimeHost {
 public:
  static constexpr std::uint16_t CtrlCCharacter = 0x03;
  /// The keystroke of Ctrl+2, which types NUL.
  static constexpr std::uint16_t CtrlAtKeystroke = 0x0300;
  /// The size taken when the terminal reports none.
  static constexpr int FallbackColumns = 80, FallbackRows = 24;

  /// Takes over the terminal on standard output; nullptr and a one-line
  /// reason when it is not a terminal or cannot be set up.
  static std::unique_ptr<TerminalHost> Open(std::string& error);
  ~TerminalHost() override;

  void Present(const ScreenView& screen) override;
  void PollKeys(KeyboardBuffer& keys, KeyPoll why) override;
  void Exit() override;

 private:
  TerminalHost(int fd, TerminalColors colors);
  void Resize();
  void Flush();
  void Restore();
  [[noreturn]] void Lost();

  int fd_;
  TerminalPicture picture_;
  std::string pending_;
  std::size_t pending_sent_ = 0;
  bool restored_ = false;
};

}  // namespace pc
