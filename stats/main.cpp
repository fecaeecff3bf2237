// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane DesiredPosts DesiredUploads
//
// Counts the download, upload and message-post records of the board's
// activity log, prints the counts and writes the report for callers.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "dos_text.h"
#include "quorvane.h"
#include "slots.h"

int main(int argc, char* argv[]) {
  std::signal(SIGPIPE, SIG_IGN);  // a console gone away is a failed write, not the end of the run
  dos::DosTextWriter& out = dos::dos_stdout();
  if (argc != 3) {
    out.printf("Proper format: quorvane DesiredPosts DesiredUploads\n");
    return 0;
  }
  wposts = to_int16(argv[1]);
  wuls = to_int16(argv[2]);

  static dos::DosTextReader fp;
  errno = 0;
  if (!fp.open(log_slot.data())) {
    out.printf("\nError Opening file\n");
    say_why(log_slot.data(), errno != 0 ? errno : EISDIR);  // none set: a directory, refused once open
    return 1;
  }
  if (fp.endless_device()) {  // /dev/zero, /dev/urandom: it would be read for ever
    out.printf("\nError Log is an endless device\n");
    return 1;
  }
  const Counts n = tally(fp);
  out.printf("DLS: %ld ULS: %ld POST: %ld\n", n.dls, n.uls, n.posts);
  out.flush();
  return output(n);
}
