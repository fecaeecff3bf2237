// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated PC's screen and keyboard in the terminal the program runs
// in (a console, an xterm, an SSH session), or, as a door, on a caller's
// connection to a bulletin board: the session, whatever draws the picture
// (terminal_drawing.h).
//
//   terminal  its kind from terminfo (TERM; terminfo.h), handed to the
//             drawing. Raw mode without echo, the alternate screen where
//             the entry has one (smcup), the cursor hidden (civis), all on
//             a descriptor of its own. Put back on every way out: a key,
//             Ctrl+C, the program's end, an error, a terminal that went
//             away (status 1), and every signal whose default ends the
//             process (SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
//             SIGXCPU, the real-time signals...; after which the signal
//             ends the process as it would have): attributes reset, the
//             cursor shown, the main screen (rmcup), or where there is
//             none the screen cleared and the cursor home, the original
//             modes. SIGTSTP puts it back and stops; SIGCONT takes it
//             again and draws the whole picture.
//   door      standard input and output, or the descriptor door_fd, are
//             the caller's connection (a socket, a pipe, a pseudo-
//             terminal), shared with the board: nothing of it is changed
//             (no file status flag), so that the board finds it as it was
//             however the door ends, SIGKILL included; but a terminal is
//             set raw without echo, so that one key ends the door, and
//             given its modes back. A socket is written and read with
//             MSG_DONTWAIT; anything else only when poll() says it is
//             ready, at most PIPE_BUF bytes at a time, which a pipe with
//             room takes whole. No terminal queries; any byte from the
//             caller is a key, but telnet's commands on a connection that
//             speaks it (telnet_codec.h); a connection that drops ends it
//             with status 0; so does the caller's time running out.
//   text band a band of the screen the program names (text_band), drawn
//             as text where the drawing is too coarse for its font
//   pixels    a terminal that reports none in TIOCGWINSZ (VTE) is asked
//             for its text area (terminal_answer.h)
//   pictures  one per retrace at the most, drawn for the terminal's size
//             (SIGWINCH: drawn whole again)
//   pacing    the output never blocks: while the link has not taken the
//             last picture (bytes of it still waiting here or in the
//             kernel's queue), pictures are dropped, never queued, so the
//             newest is shown and a key acts at once; a cap on pictures a
//             second and on bytes a second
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
#include "terminal_drawing.h"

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
  /// What a band of the program's screen says, for a drawing too coarse
  /// to show its font (TextBand): fills `band` for `cells` characters
  /// after `frames` frames. Empty: no text band.
  std::function<void(TextBand& band, int cells, long frames)> text_band;
};

/// What a door sends a second unless told: a 28,800 bit/s modem's bytes.
inline constexpr std::int64_t DoorDefaultRate = 2880;
/// What a door sends a second to a caller on a network link (telnet): about
/// 20 pictures a second at 80x25.
inline constexpr std::int64_t DoorNetworkRate = 18000;
/// How long before the caller's time runs out a door ends.
inline constexpr std::int64_t DoorTimeMarginS = 10;

class TerminalSession : public RealTimeHost {
 public:
  static constexpr std::uint16_t CtrlCCharacter = 0x03;
  /// The keystroke of Ctrl+2, which types NUL.
  static constexpr std::uint16_t CtrlAtKeystroke = 0x0300;
  /// The keystroke that ends a door whose caller's time is up: Esc.
  static constexpr std::uint16_t TimeUpKeystroke = 0x011B;
  /// The size taken when the terminal reports none.
  static constexpr int FallbackColumns = 80, FallbackRows = 24;

  /// Takes over the terminal on standard output (or, as a door, standard
  /// input and output) and draws with what `make_drawing` makes for it;
  /// nullptr and a one-line reason when it is not a terminal, the drawing
  /// cannot draw there or it cannot be set up.
  static std::unique_ptr<TerminalSession> open(const TerminalOptions& options, MakeTerminalDrawing make_drawing,
                                               std::string& error);
  ~TerminalSession() override;

  void present(const ScreenView& screen) override;
  void poll_keys(KeyboardBuffer& keys, KeyPoll why) override;
  void exit() override;

 private:
  TerminalSession(int in_fd, int out_fd, const TerminalOptions& options, std::unique_ptr<TerminalDrawing> drawing);
  void resize();
  void flush();
  void retake();
  std::int64_t queued() const;
  void restore();
  [[noreturn]] void lost();

  int in_fd_, out_fd_;
  TerminalOptions options_;
  std::unique_ptr<TerminalDrawing> drawing_;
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
  TerminalSize area_;                        // the size and pixels answered
  bool restored_ = false;
};

}  // namespace pc
