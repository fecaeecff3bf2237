#include "terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// The alternate screen, the cursor hidden, the screen cleared.
constexpr char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Cancels a sequence cut short, resets the attributes, shows the cursor
// and goes back to the main screen.
constexpr char LeaveSequence[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

// What a signal handler needs to put the terminal back: one terminal host
// at a time.
volatile std::sig_atomic_t resized = 0;
int terminal_fd = -1;
termios original_modes;
volatile std::sig_atomic_t terminal_taken = 0;

// How long the way back may wait for a terminal that takes no output.
constexpr int LeaveWaitMs = 1000;

// Async-signal-safe: write(2), poll(2) and tcsetattr(3) only. A terminal
// that has stopped reading gets its modes back all the same.
void PutTerminalBack() {
  if (!terminal_taken) return;
  terminal_taken = 0;
  const char* rest = LeaveSequence;
  std::size_t left = sizeof LeaveSequence - 1;
  int waits = 0;
  while (left > 0) {
    ssize_t n = write(terminal_fd, rest, left);
    if (n > 0) {
      rest += n;
      left -= std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && waits < LeaveWaitMs / 10) {
      pollfd p{terminal_fd, POLLOUT, 0};
      poll(&p, 1, 10);
      ++waits;
    } else {
      break;
    }
  }
  tcsetattr(terminal_fd, TCSANOW, &original_modes);
}

extern "C" void OnSigwinch(int) { resized = 1; }
extern "C" void OnEndingSignal(int sig) {
  PutTerminalBack();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}
extern "C" void AtExit() { PutTerminalBack(); }

void Catch(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

TerminalColors ColorsFromColorterm(const char* colorterm) {
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return TerminalColors::Direct;
  return TerminalColors::Palette256;
}

std::unique_ptr<TerminalHost> TerminalHost::Open(std::string& error) {
  if (!isatty(STDOUT_FILENO)) {
    error = "standard output is not a terminal";
    return nullptr;
  }
  // A descriptor of our own, so that making it non-blocking leaves the
  // shell's one as it is.
  const char* name = ttyname(STDOUT_FILENO);
  int fd = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    error = std::string("cannot open the terminal ") + (name ? name : "") + ": " + std::strerror(errno);
    return nullptr;
  }
  termios original;
  if (tcgetattr(fd, &original) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  terminal_fd = fd;
  original_modes = original;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) Catch(sig, OnEndingSignal);  // nohup keeps SIGHUP ignored
  }
  Catch(SIGWINCH, OnSigwinch);
  std::signal(SIGPIPE, SIG_IGN);
  static bool at_exit_registered = false;
  if (!at_exit_registered) std::atexit(AtExit);
  at_exit_registered = true;

  // The host (and with it the Ctrl+Break signal) before the raw modes.
  auto host = std::unique_ptr<TerminalHost>(new TerminalHost(fd, ColorsFromColorterm(std::getenv("COLORTERM"))));

  termios raw = original;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN while nothing is typed, 0 once the terminal is gone
  raw.c_cc[VTIME] = 0;
  terminal_taken = 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return nullptr;  // the host's destructor puts the modes back and closes fd
  }
  host->pending_ = EnterSequence;
  host->Resize();
  host->Flush();
  return host;
}

TerminalHost::TerminalHost(int fd, TerminalColors colors) : fd_(fd), picture_(colors) {}

TerminalHost::~TerminalHost() {
  Restore();
  close(fd_);
  terminal_fd = -1;
}

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  // The rest of a picture cut short is dropped; the way back begins by
  // cancelling a sequence it may have cut.
  pending_.clear();
  pending_sent_ = 0;
  PutTerminalBack();
}

void TerminalHost::Lost() {
  Restore();
  std::fprintf(stderr, "advert-term: the terminal went away\n");
  std::_Exit(1);
}

void TerminalHost::Resize() {
  winsize ws{};
  int columns = FallbackColumns, rows = FallbackRows;
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  }
  picture_.Layout(columns, rows);
}

void TerminalHost::Flush() {
  while (pending_sent_ < pending_.size()) {
    ssize_t n = write(fd_, pending_.data() + pending_sent_, pending_.size() - pending_sent_);
    if (n > 0) {
      pending_sent_ += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the terminal is behind: the rest goes before the next picture
    } else {
      Lost();
    }
  }
  pending_.clear();
  pending_sent_ = 0;
}

void TerminalHost::Present(const ScreenView& screen) {
  if (pending_sent_ < pending_.size()) {
    Flush();
    if (pending_sent_ < pending_.size()) return;  // dropped: the terminal is behind
  }
  if (resized) {
    resized = 0;
    Resize();
  }
  picture_.Draw(screen, pending_);
  Flush();
}

void TerminalHost::PollKeys(KeyboardBuffer& keys, KeyPoll) {
  TakeBreak(keys);
  unsigned char typed[64];
  ssize_t n = read(fd_, typed, sizeof typed);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Lost();
  for (ssize_t i = 0; i < n; ++i) {
    // Ctrl+C is Ctrl+Break; NUL is Ctrl+2's keystroke, so that it cannot
    // be taken for Ctrl+Break's 0000h.
    std::uint16_t keystroke = typed[i] == CtrlCCharacter ? KeyboardBuffer::BreakKeystroke
                              : typed[i] == 0             ? CtrlAtKeystroke
                                                          : typed[i];
    keys.Push(keystroke);
  }
}

void TerminalHost::Exit() { Restore(); }

}  // namespace pc
