// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated PC's screen and keyboard in the terminal the program runs
// in (a console, an xterm, an SSH session), or, as a door, on a caller's
// connection to a bulletin board.
//
//   terminal  its kind from terminfo (TERM; terminfo.h) and the
//             environment: colours from COLORTERM ("truecolor", "24bit":
//             24-bit) or what the entry declares (8, 16, 256, 2^24); the
//             character set from the locale (nl_langinfo(CODESET)): UTF-8
//             half blocks, code page 437 ones where the locale or the
//             entry's own block character says code page 437, else plain
//             cells; the cell's shape from TIOCGWINSZ's pixel size where
//             the terminal reports one. Raw mode without echo, the
//             alternate screen where the entry has one (smcup), the cursor
//             hidden (civis). Put back on every way out: a key, Ctrl+C,
//             the program's end, an error, SIGTERM, SIGHUP and SIGQUIT
//             (after which the signal ends the process as it would have),
//             a terminal that went away (status 1): attributes reset, the
//             cursor shown, the main screen (rmcup), or where there is
//             none the screen cleared and the cursor home, the original
//             modes. SIGTSTP puts it back and stops; SIGCONT takes it
//             again and draws the whole picture.
//   door      standard input and output are the caller's connection (a
//             socket or a pipe): ANSI-BBS, code page 437, 16 colours, 80x25
//             unless told, no terminal queries; any byte from the caller
//             is a key; a connection that drops ends it with status 0.
//   picture   terminal_picture.h; one picture per retrace at the most,
//             fitted to the terminal's size (SIGWINCH: drawn whole again)
//   pacing    the output goes through a non-blocking descriptor: while
//             the link has not taken the last picture (bytes of it still
//             waiting here or in the kernel's queue), pictures are
//             dropped, never queued, so the newest is shown and a key acts
//             at once; a cap on pictures a second and on bytes a second
//   keys      any byte typed is a keystroke; in a terminal Ctrl+C, and
//             SIGINT (real_time_host.h), leave the Ctrl+Break keystroke
//   time      the real clock of real_time_host.h
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "real_time_host.h"
#include "telnet_codec.h"
#include "terminal_answer.h"
#include "terminal_picture.h"
#include "terminfo.h"

namespace pc {

struct TerminalOptions {
  bool door = false;
  int door_columns = 80, door_rows = 25;
  int fps = 70;        // pictures a second at the most (1..70)
  std::int64_t rate = 0;  // bytes a second at the most; 0: no cap
  // A door's connection: the descriptor `door_fd` both ways (-1: standard
  // input and output); `telnet`: it speaks telnet (telnet_codec.h).
  int door_fd = -1;
  bool telnet = false;
  /// Seconds the caller has left in the board (-1: no limit): the door
  /// ends, as after a key, DoorTimeMarginS before they run out.
  std::int64_t seconds_left = -1;
  /// What a band of the program's screen says, for a picture too coarse
  /// to show its font (TextBand): fills `band` for `cells` characters
  /// after `frames` frames. Empty: no text band.
  std::function<void(TextBand& band, int cells, long frames)> text_band;
};

/// How long before the caller's time runs out a door ends.
inline constexpr std::int64_t DoorTimeMarginS = 10;

/// What a door sends a second unless told: a 28,800 bit/s modem's bytes.
inline constexpr std::int64_t DoorDefaultRate = 2880;
/// What a door sends a second to a caller on a network link (telnet): about
/// 20 pictures a second at 80x25.
inline constexpr std::int64_t DoorNetworkRate = 18000;

/// How to speak to a terminal of terminfo entry `entry` (null: the
/// database has none), given COLORTERM and the locale's character set
/// (either may be null); and for a door, the ANSI-BBS kind.
TerminalKind terminal_kind_for(const TerminfoEntry* entry, const char* colorterm, const char* codeset);
TerminalKind door_kind();

class TerminalHost : public RealTimeHost {
 public:
  static constexpr std::uint16_t CtrlCCharacter = 0x03;
  /// The keystroke of Ctrl+2, which types NUL.
  static constexpr std::uint16_t CtrlAtKeystroke = 0x0300;
  /// The keystroke that ends a door whose caller's time is up: Esc.
  static constexpr std::uint16_t TimeUpKeystroke = 0x011B;
  /// The size taken when the terminal reports none.
  static constexpr int FallbackColumns = 80, FallbackRows = 24;

  /// Takes over the terminal on standard output (or, as a door, standard
  /// input and output); nullptr and a one-line reason when it is not a
  /// terminal, has no colours or cannot be set up.
  static std::unique_ptr<TerminalHost> open(const TerminalOptions& options, std::string& error);
  ~TerminalHost() override;

  void present(const ScreenView& screen) override;
  void poll_keys(KeyboardBuffer& keys, KeyPoll why) override;
  void exit() override;

 private:
  TerminalHost(int in_fd, int out_fd, const TerminalOptions& options, TerminalKind kind);
  void resize();
  void flush();
  void retake();
  std::int64_t queued() const;
  void restore();
  [[noreturn]] void lost();

  int in_fd_, out_fd_;
  TerminalOptions options_;
  TerminalPicture picture_;
  std::string enter_;
  std::string pending_;
  std::size_t pending_sent_ = 0;
  std::int64_t next_picture_ns_ = 0;
  std::int64_t end_ns_ = -1;  // when the caller's time is up; -1 never
  long frames_ = 0;           // key tests so far: one a frame
  TextBand band_;
  TelnetDecoder telnet_;
  TerminalAnswer answer_;
  int asked_columns_ = 0, asked_rows_ = 0;  // the size the text area was asked for
  int area_columns_ = 0, area_rows_ = 0;    // the size it was answered for
  CellShape area_shape_;
  bool restored_ = false;
};

}  // namespace pc
