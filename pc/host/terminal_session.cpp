// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_session.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "input_status.h"

namespace pc {

namespace {

// Where terminfo has no entry for TERM: ANSI sequences every colour
// terminal takes, no alternate screen.
constexpr char AnsiReset[] = "\x1b[0m";
constexpr char AnsiClear[] = "\x1b[H\x1b[2J";
// Cancels a sequence cut short (VT terminals; a BBS terminal program would
// show the byte, so a door finishes the cut sequence instead).
constexpr char Cancel[] = "\x18";

// How the output and the keys go: a descriptor of our own, non-blocking
// (the terminal); or the caller's connection as the board shares it, left
// blocking: a socket through MSG_DONTWAIT, anything else (a pipe) when
// poll() says it is ready.
enum class Link { Own, Socket, Shared };

// What a signal handler needs to put the terminal back: one session at a
// time.
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t terminal_taken = 0;
int terminal_fd = -1;
Link out_link = Link::Own, in_link = Link::Own;
bool is_terminal = false;  // else a door's connection
bool door_on_tty = false;  // a door's connection that is a (pseudo-)terminal
termios original_modes;
// The way back, as long as the terminal's entry makes it; set before the
// terminal is taken, read by the handlers.
std::string leave_sequence;
const char* leave_data = nullptr;
std::size_t leave_length = 0;
// What each ending signal did before it was caught: done once the
// terminal is back.
struct sigaction previous_actions[NSIG];

// Every signal whose default action ends the process, but SIGINT
// (Ctrl+Break, real_time_host.h), SIGPIPE (ignored: a link that drops is
// seen by its write) and SIGKILL; the real-time signals besides.
constexpr int EndingSignals[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                                 SIGSTKFLT,
#endif
};

// How long the way back may wait for a terminal that takes no output.
constexpr int LeaveWaitMs = 1000;

Link link_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? Link::Socket : Link::Shared;
}

// One write that does not wait: the bytes taken, or -1 and errno (EAGAIN
// while the link is full). A pipe that poll() finds writable has room for
// PIPE_BUF bytes, which a blocking write then takes at once.
// Async-signal-safe.
ssize_t write_now(int fd, Link link, const char* data, std::size_t size) {
  if (link == Link::Socket) return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (link == Link::Shared) {
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = EAGAIN;
      return -1;
    }
    size = std::min<std::size_t>(size, PIPE_BUF);
  }
  return write(fd, data, size);
}

// One read that does not wait, as WriteNow.
ssize_t read_now(int fd, Link link, unsigned char* data, std::size_t size) {
  if (link == Link::Socket) return recv(fd, data, size, MSG_DONTWAIT);
  if (link == Link::Shared) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  return read(fd, data, size);
}

// Writes `size` bytes to the terminal, waiting while it is full for
// LeaveWaitMs at the most; returns how many went. Async-signal-safe.
std::size_t write_waiting(const char* data, std::size_t size) {
  std::size_t sent = 0;
  int waits = 0;
  while (sent < size) {
    ssize_t n = write_now(terminal_fd, out_link, data + sent, size - sent);
    if (n > 0) {
      sent += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < LeaveWaitMs / 10) {
      pollfd p{terminal_fd, POLLOUT, 0};
      poll(&p, 1, 10);
      ++waits;
    } else {
      break;
    }
  }
  return sent;
}

// The terminal's modes for the advert: raw, and with O_NONBLOCK a read gives
// EAGAIN while nothing is typed, 0 once the terminal is gone.
termios raw_modes(const termios& modes) {
  termios raw = modes;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Async-signal-safe: write(2), send(2), poll(2) and tcsetattr(3) only. A
// terminal that has stopped reading gets its modes back all the same.
void put_terminal_back() {
  if (!terminal_taken) return;
  terminal_taken = 0;
  write_waiting(leave_data, leave_length);
  if (is_terminal || door_on_tty) tcsetattr(terminal_fd, TCSANOW, &original_modes);
}

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

extern "C" void on_sigwinch(int) { resized = 1; }
extern "C" void on_sigcont(int) { continued = 1; }
// The terminal back, then the signal again with the action it had before
// (the default, which ends the process), taken as this handler returns.
extern "C" void on_ending_signal(int sig) {
  put_terminal_back();
  sigaction(sig, &previous_actions[sig], nullptr);
  raise(sig);
}
// Job control: the terminal as it was, then the stop itself; on SIGCONT
// the session takes the terminal again (retake).
extern "C" void on_sigtstp(int) {
  int saved_errno = errno;
  put_terminal_back();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  std::raise(SIGTSTP);  // stops here until SIGCONT
  catch_signal(SIGTSTP, on_sigtstp);
  continued = 1;
  errno = saved_errno;
}
extern "C" void at_exit() { put_terminal_back(); }

// Catches `sig` unless it is ignored (nohup keeps SIGHUP ignored) or
// caught already.
void catch_ending(int sig) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN || old.sa_handler == on_ending_signal) return;
  previous_actions[sig] = old;
  catch_signal(sig, on_ending_signal);
}

// `s` without the Linux console's cursor-shape sequences ("ESC [ ? n c",
// in the linux entry's civis and cnorm): other terminals (st) take them
// for a request of their device attributes and answer it onto the shell's
// input. "ESC [ ? 25 l" and "h" hide and show the cursor all the same.
std::string without_cursor_shape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "\x1b[?") == 0) {
      std::size_t j = i + 3;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      if (j > i + 3 && j < s.size() && s[j] == 'c') {
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Where `cut` falls inside an escape sequence or a UTF-8 character of
// `s`, the index just past its end; else `cut`.
std::size_t end_of_cut(const std::string& s, std::size_t cut) {
  std::size_t end = cut;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  std::size_t esc = s.rfind('\x1b', cut == 0 ? 0 : cut - 1);
  if (esc == std::string::npos || cut == 0) return end;
  for (std::size_t i = esc + 2; i < cut; ++i)
    if (s[i] >= 0x40 && s[i] <= 0x7E) return end;  // that sequence was finished
  if (cut == esc + 1 || s[esc + 1] == '[') {
    for (std::size_t i = std::max(cut, esc + 2); i < s.size(); ++i)
      if (s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
  }
  return end;
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(const TerminalOptions& options, MakeTerminalDrawing make_drawing,
                                                       std::string& error) {
  int in_fd = -1, out_fd = -1;
  std::string enter, leave;
  termios original{};
  std::optional<TerminfoEntry> entry;
  TerminalSetting setting;
  setting.door = options.door;
  if (options.door) {
    in_fd = options.door_fd >= 0 ? options.door_fd : STDIN_FILENO;
    out_fd = options.door_fd >= 0 ? options.door_fd : STDOUT_FILENO;
    if (fcntl(out_fd, F_GETFL) < 0 || fcntl(in_fd, F_GETFL) < 0) {
      error = options.door_fd >= 0
                  ? "the caller's connection, descriptor " + std::to_string(options.door_fd) + ", is not open"
                  : "a door needs the caller's connection on standard input and output";
      return nullptr;
    }
    // A board that starts its doors on a pseudo-terminal: the one mode a
    // door changes, raw without echo so that one key ends it, given back
    // at the end.
    door_on_tty = isatty(in_fd) && tcgetattr(in_fd, &original) == 0;
    if (door_on_tty) original_modes = original;
  } else {
    if (!isatty(STDOUT_FILENO)) {
      error = "standard output is not a terminal";
      return nullptr;
    }
    entry = read_terminfo(std::getenv("TERM"));
    setting.terminfo = entry ? &*entry : nullptr;
  }
  std::unique_ptr<TerminalDrawing> drawing = make_drawing(setting, error);
  if (!drawing) return nullptr;
  if (options.door) {
    enter = std::string(AnsiReset) + "\x1b[2J";
    leave = std::string(AnsiReset) + AnsiClear;
  } else {
    std::string reset = entry && !entry->reset_attributes.empty() ? entry->reset_attributes : AnsiReset;
    std::string clear = entry && !entry->clear.empty() ? entry->clear : AnsiClear;
    bool alternate = entry && !entry->enter_alternate.empty() && !entry->leave_alternate.empty();
    std::string hide = entry ? without_cursor_shape(entry->hide_cursor) : "";
    std::string show = entry ? without_cursor_shape(entry->show_cursor) : "";
    enter = (alternate ? entry->enter_alternate : "") + hide + reset + clear;
    // Cleared before the main screen comes back: a terminal that ignores
    // rmcup (GNU screen without altscreen) keeps no picture, and one that
    // grew during the run (tmux) pushes no picture row into its history.
    leave = Cancel + reset + clear + show + (alternate ? entry->leave_alternate : "");
    // A descriptor of our own, so that making it non-blocking leaves the
    // shell's one as it is.
    const char* name = ttyname(STDOUT_FILENO);
    out_fd = name ? ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (out_fd < 0) {
      error = std::string("cannot open the terminal ") + (name ? name : "") + ": " + std::strerror(errno);
      return nullptr;
    }
    if (tcgetattr(out_fd, &original) != 0) {
      error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
      close(out_fd);
      return nullptr;
    }
    in_fd = out_fd;
    original_modes = original;
  }
  terminal_fd = out_fd;
  is_terminal = !options.door;
  out_link = options.door ? link_of(out_fd) : Link::Own;
  in_link = options.door ? link_of(in_fd) : Link::Own;
  leave_sequence = std::move(leave);
  leave_data = leave_sequence.data();
  leave_length = leave_sequence.size();
  for (int sig : EndingSignals) catch_ending(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_ending(sig);
  catch_signal(SIGCONT, on_sigcont);
  if (!options.door) {
    catch_signal(SIGWINCH, on_sigwinch);
    catch_signal(SIGTSTP, on_sigtstp);
  }
  std::signal(SIGPIPE, SIG_IGN);
  static bool at_exit_registered = false;
  if (!at_exit_registered) std::atexit(at_exit);
  at_exit_registered = true;

  // The session (and with it the Ctrl+Break signal) before the modes change.
  auto session =
      std::unique_ptr<TerminalSession>(new TerminalSession(in_fd, out_fd, options, std::move(drawing)));
  session->enter_ = enter;
  terminal_taken = 1;
  if (!options.door || door_on_tty) {
    const termios raw = raw_modes(original);
    if (tcsetattr(out_fd, TCSANOW, &raw) != 0) {
      error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
      return nullptr;  // the destructor puts the modes back and closes the descriptor
    }
  }
  if (options.door && options.seconds_left >= 0)
    session->end_ns_ = session->now_ns() +
                       std::max<std::int64_t>(options.seconds_left - DoorTimeMarginS, 0) * 1'000'000'000;
  session->pending_ = enter;
  session->resize();
  session->flush();
  return session;
}

TerminalSession::TerminalSession(int in_fd, int out_fd, const TerminalOptions& options,
                                 std::unique_ptr<TerminalDrawing> drawing)
    : in_fd_(in_fd), out_fd_(out_fd), options_(options), drawing_(std::move(drawing)) {
  options_.fps = std::clamp(options_.fps, 1, 70);
}

TerminalSession::~TerminalSession() {
  restore();
  if (!options_.door) close(out_fd_);
  terminal_fd = -1;
}

void TerminalSession::restore() {
  if (restored_) return;
  restored_ = true;
  if (pending_sent_ < pending_.size() && options_.door) {
    // The rest of a sequence or character cut short, then the way back.
    std::size_t end = end_of_cut(pending_, pending_sent_);
    pending_.resize(end);
    write_waiting(pending_.data() + pending_sent_, pending_.size() - pending_sent_);
  }
  pending_.clear();
  pending_sent_ = 0;
  put_terminal_back();
}

void TerminalSession::lost() {
  restore();
  if (options_.door) std::_Exit(0);  // the caller hung up: the door is done
  std::fprintf(stderr, "advert-term: the terminal went away\n");
  std::_Exit(1);
}

void TerminalSession::resize() {
  TerminalSize size{options_.door_columns, options_.door_rows};
  if (!options_.door) {
    winsize ws{};
    size = {FallbackColumns, FallbackRows};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
      size = {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
    if (size.width_px == 0 || size.height_px == 0) {
      if (area_.columns == size.columns && area_.rows == size.rows) {
        size = area_;  // as the terminal answered for this size
      } else if (asked_columns_ != size.columns || asked_rows_ != size.rows) {
        // No pixels (VTE): the text area's, if the terminal answers.
        pending_ += TerminalAnswer::Question;
        answer_.asked(now_ns());
        asked_columns_ = size.columns;
        asked_rows_ = size.rows;
      }
    }
  }
  drawing_->layout(size);
}

// Bytes written but not yet taken by the other end: a terminal's or a
// socket's output queue, a pipe's unread bytes.
std::int64_t TerminalSession::queued() const {
  struct stat st;
  int n = 0;
  if (fstat(out_fd_, &st) != 0) return 0;
  if (ioctl(out_fd_, S_ISFIFO(st.st_mode) ? FIONREAD : TIOCOUTQ, &n) != 0) return 0;
  return n;
}

void TerminalSession::flush() {
  while (pending_sent_ < pending_.size()) {
    if (continued) return;  // stopped in the middle: the whole picture again
    ssize_t n = write_now(out_fd_, out_link, pending_.data() + pending_sent_, pending_.size() - pending_sent_);
    if (n > 0) {
      pending_sent_ += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the link is behind: the rest goes before the next picture
    } else {
      lost();
    }
  }
  pending_.clear();
  pending_sent_ = 0;
}

// After SIGCONT: the modes again (they may have been changed while it was
// stopped), the alternate screen, the whole picture at the size of now.
void TerminalSession::retake() {
  continued = 0;
  // Stopped from outside (SIGSTOP) with the terminal kept: the sequence or
  // character cut by the stop is finished first, or the terminal would take
  // the next picture's first bytes as its end.
  std::string rest;
  if (terminal_taken && pending_sent_ < pending_.size())
    rest = pending_.substr(pending_sent_, end_of_cut(pending_, pending_sent_) - pending_sent_);
  if (!terminal_taken && !options_.door) {
    termios modes;
    if (tcgetattr(out_fd_, &modes) == 0) original_modes = modes;
    const termios raw = raw_modes(original_modes);
    tcsetattr(out_fd_, TCSANOW, &raw);
  }
  terminal_taken = 1;
  pending_ = rest + enter_;
  pending_sent_ = 0;
  resize();
}

void TerminalSession::present(const ScreenView& screen) {
  if (continued) retake();
  if (pending_sent_ < pending_.size()) {
    flush();
    if (pending_sent_ < pending_.size()) return;  // dropped: the link is behind
  }
  if (queued() > 0) return;  // dropped: the last picture is still on its way
  std::int64_t now = now_ns();
  if (now < next_picture_ns_) return;  // dropped: over the cap
  if (resized) {
    resized = 0;
    resize();
  }
  const std::size_t start = pending_.size();
  if (options_.text_band && drawing_->text_cells() > 0) {
    options_.text_band(band_, drawing_->text_cells(), frames_);
    drawing_->set_text_band(&band_);
  }
  drawing_->draw(screen, pending_);
  if (options_.telnet) escape_iac(pending_, start);
  // Pictures a second: the next one a period on, less half a refresh for
  // a retrace that comes a little early by the clock.
  std::int64_t next = now + 1'000'000'000 / options_.fps - InputStatus::FramePeriodNs / 2;
  if (options_.rate > 0)
    next = std::max(next, now + std::int64_t(pending_.size()) * 1'000'000'000 / options_.rate);
  next_picture_ns_ = next;
  flush();
}

void TerminalSession::poll_keys(KeyboardBuffer& keys, KeyPoll why) {
  take_break(keys);
  if (why == KeyPoll::KeyTest) ++frames_;
  if (end_ns_ >= 0 && now_ns() >= end_ns_) {
    keys.push(TimeUpKeystroke);  // the caller's time is up: as a key
    end_ns_ = -1;
  }
  unsigned char typed[64];
  ssize_t n = read_now(in_fd_, in_link, typed, sizeof typed);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) lost();
  std::string data;
  if (options_.telnet && n > 0) {
    telnet_.decode(typed, std::size_t(n), data);  // negotiation is no key
    n = ssize_t(data.size());
    std::copy(data.begin(), data.end(), typed);
  } else if (!options_.door) {
    answer_.take(typed, std::size_t(std::max<ssize_t>(n, 0)), now_ns(), data);  // an answer is no key
    n = ssize_t(data.size());
    std::copy(data.begin(), data.end(), typed);
    int height, width;
    if (answer_.answer(height, width) && asked_columns_ > 0 && height >= asked_rows_ && width >= asked_columns_) {
      area_ = {asked_columns_, asked_rows_, width, height};
      resized = 1;  // laid out again for that shape with the next picture
    }
  }
  for (ssize_t i = 0; i < n; ++i) {
    // In a terminal Ctrl+C is Ctrl+Break; NUL is Ctrl+2's keystroke, so
    // that it cannot be taken for Ctrl+Break's 0000h. From a caller every
    // byte is a key.
    std::uint16_t keystroke = typed[i] == CtrlCCharacter && !options_.door ? KeyboardBuffer::BreakKeystroke
                              : typed[i] == 0                             ? CtrlAtKeystroke
                                                                          : typed[i];
    keys.push(keystroke);
  }
}

void TerminalSession::exit() { restore(); }

}  // namespace pc
