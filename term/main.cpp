// SPDX-License-Identifier: GPL-2.0-or-later
// advert in the terminal it runs in.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "advert.h"
#include "door_link.h"
#include "drop_file.h"
#include "runtime.h"
#include "term_options.h"
#include "terminal_session.h"

namespace {

// What a caller whose terminal has no ANSI is told, on the connection.
constexpr char NeedsAnsi[] = "advert-term needs an ANSI terminal\r\n";

// Modem rates carry bytes at a tenth of their bits (a start and a stop bit
// each); 0, or a figure above any modem's, is a network link.
constexpr std::int64_t FastestModem = 57600;

int Fail(const std::string& error, int status = 1) {
  std::fprintf(stderr, "advert-term: %s\n", error.c_str());
  return status;
}

// The scroll band of advert's screen as text.
void AdvertBand(pc::TextBand& band, int cells, long frames) {
  band.top = advert::BandTop;
  band.rows = advert::BandRows;
  band.color = advert::TextColor;
  band.text = advert::BandText(cells, frames);
}

}  // namespace

int main(int argc, char** argv) {
  term::TermOptions options;
  std::string error;
  if (!term::ParseTermOptions(argc, argv, options, error)) return cli::usage_error(term::term_program(), error);
  if (options.help) return cli::print_help(term::term_program());
  if (options.version) return cli::print_version(term::term_program());
  pc::TerminalOptions& host_options = options.host;
  if (!options.message.empty()) advert::SetMessage(options.message);
  host_options.text_band = AdvertBand;  // drawn where the cells are too coarse for the font

  // The caller's connection and what the board says of the caller.
  term::DropFile drop;
  if (!options.dropfile.empty()) {
    if (!term::ReadDropFile(options.dropfile, drop, error)) return Fail(error);
    if (drop.kind == term::DropFileKind::Door32Sys && drop.comm != term::CommType::Local) {
      if (options.socket >= 0 && options.socket != drop.handle)
        return Fail("the drop file names descriptor " + std::to_string(drop.handle) + ", --socket " +
                    std::to_string(options.socket), 2);
      // A handle of 0 or 1 is standard input and output (Mystic on Unix
      // writes 1 there and hands the door its caller on them); telnet only
      // where they are a socket.
      bool standard = drop.handle <= STDOUT_FILENO;
      if (options.connect.empty() && !standard) options.socket = drop.handle;
      if (options.connect.empty() && drop.comm == term::CommType::Telnet)
        host_options.telnet = !standard || term::IsSocket(STDIN_FILENO);
    }
    if (drop.rows > 0 && !options.size_given) host_options.door_rows = drop.rows;
    host_options.seconds_left = drop.seconds_left;
    bool network = drop.comm == term::CommType::Telnet || drop.baud == 0 || drop.baud > FastestModem;
    if (!options.rate_given) host_options.rate = network ? pc::DoorNetworkRate : drop.baud / 10;
  }
  if (options.socket >= 0) {
    // Only a connection is drawn on: a socket where telnet is spoken, a
    // socket or a terminal for a serial line; never a file or a pipe a
    // wrong number would name.
    const std::string fd = "the caller's connection, descriptor " + std::to_string(options.socket);
    if (fcntl(options.socket, F_GETFD) < 0) return Fail(fd + ", is not open");
    bool socket = term::IsSocket(options.socket);
    if (host_options.telnet && !socket) return Fail(fd + ", is not a socket");
    if (!socket && !isatty(options.socket)) return Fail(fd + ", is neither a socket nor a terminal");
    host_options.door_fd = options.socket;
  } else if (!options.connect.empty()) {
    host_options.door_fd = term::ConnectTo(options.connect, error);
    if (host_options.door_fd < 0) return Fail(error);
  }
  if (host_options.door && !options.dropfile.empty() && !drop.ansi) {
    int fd = host_options.door_fd >= 0 ? host_options.door_fd : STDOUT_FILENO;
    ssize_t ignored = write(fd, NeedsAnsi, sizeof NeedsAnsi - 1);
    (void)ignored;
    return 0;
  }

  std::setlocale(LC_CTYPE, "");  // the character set the terminal speaks
  auto host = pc::TerminalSession::open(host_options, options.drawing, error);
  if (!host) return Fail(error);
  try {
    return pc::run_program(*host, advert::Advert);
  } catch (const std::exception& e) {  // out of memory: the terminal comes back all the same
    host->exit();
    return Fail(e.what());
  }
}
