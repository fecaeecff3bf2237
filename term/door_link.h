// SPDX-License-Identifier: GPL-2.0-or-later
// The ways a board hands advert-term's door the caller's connection, other
// than standard input and output: an inherited descriptor (--socket, or
// DOOR32.SYS's handle), or a local port the board listens on (--connect).
#pragma once

#include <string>

namespace term {

/// Whether `fd` is an open descriptor that is a socket.
bool IsSocket(int fd);
/// Connects to HOST:PORT (a name or an address, IPv4 or IPv6 in brackets
/// as [::1]:PORT); the connected descriptor, or -1 with a one-line reason.
int ConnectTo(const std::string& host_port, std::string& error);

}  // namespace term
