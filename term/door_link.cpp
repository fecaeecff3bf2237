// SPDX-License-Identifier: GPL-2.0-or-later
#include "door_link.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace term {

// Makes an outgoing TCP connection from a host and port text, and tells whether a descriptor is a
// socket. The two functions share no state, and the descriptor ConnectTo returns is the caller's
// to close.
bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int ConnectTo(const std::string& host_port, std::string& error) {
  // The last colon splits the text, so "[::1]:23" gives host "[::1]" and port "23" though the
  // address has colons of its own.
  std::size_t colon = host_port.rfind(':');
  std::string host = colon == std::string::npos ? "" : host_port.substr(0, colon);
  std::string port = colon == std::string::npos ? "" : host_port.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || port.empty()) {
    error = "--connect wants HOST:PORT, not '" + host_port + "'";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    error = "cannot find " + host_port + ": " + gai_strerror(e);
    return -1;
  }
  int fd = -1, last_errno = 0;
  // Addresses are tried in the resolver's order until one connects; a failed one is closed and
  // sets fd back to -1, which keeps the loop going.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      last_errno = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) error = "cannot connect to " + host_port + ": " + std::strerror(last_errno);
  return fd;
}

}  // namespace term
