// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-paths [FILE]
//
// Prints the three paths of a quorvane executable in the order quorvcfg asks
// for them (log, header picture, report), one a line, so that
//
//   quorvane-paths /srv/bbs/old/quorvane | (cd /srv/bbs/new && quorvcfg)
//
// carries a board's paths over to a new build. FILE defaults to this
// directory's QUORVANE.EXE, found as quorvcfg finds it (see quorvane_exe.h).
// The file is only read.
//
// Exit status: 0 when the paths are printed, with a warning on standard
// error for each path that would not reach quorvcfg as one answer; 1 when
// FILE cannot be opened, is not a quorvane executable or the paths cannot be
// written, or is a FIFO or a device, which is not read (it might never
// end, or never begin); 2 for a wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "answer.h"
#include "command_line.h"
#include "quorvane_exe.h"
#include "slot_layout.h"

namespace {

// Its synopsis whole, as the manual page gives it.
const cli::Program Program{
    "quorvane-paths",
    "usage: quorvane-paths [--] [FILE]\n"
    "       quorvane-paths -h|--help|--version",
    "Prints the log, header picture and report paths of a quorvane executable\n"
    "(FILE, or QUORVANE.EXE or quorvane here), one a line, as quorvcfg asks for them.\n"
    "  -h, --help  this text\n"
    "  --version   the version\n",
    1, "FILE"};

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvane-paths: %s\n", message.c_str());
  return 1;
}

// Why quorvcfg, reading the path as an answer, would not take it whole; an
// empty text when it would.
const char* unfit_answer(const std::string& path) {
  if (path.empty()) return "is empty; quorvcfg would skip it";
  for (unsigned char ch : path) {
    if (is_answer_white_space(ch)) return "holds white space; quorvcfg would split it";
    if (ch == 0x1A) return "holds a Ctrl-Z; quorvcfg would stop reading there";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  cli::CommandLine line;
  std::string error;
  if (!cli::read_command_line(Program, {}, argc, argv, line, error)) return cli::usage_error(Program, error);
  if (line.help) return cli::print_help(Program);
  if (line.version) return cli::print_version(Program);

  std::string name = line.operands.empty() ? quorvane_exe_name() : line.operands[0];
  if (name.empty()) return fail("no QUORVANE.EXE or quorvane in the current directory");
  // Never waits: a FIFO or a device is refused before it is opened, and the
  // open itself does not wait for a FIFO's writer.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                       S_ISSOCK(st.st_mode)))
    return fail(name + " is not a regular file; not read");
  int file = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return fail("can't open " + name + ": " + std::strerror(errno));
  if (fstat(file, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    close(file);
    return fail(name + " is not a regular file; not read");
  }
  SlotSpan span;
  bool recognised = read_slot_span(file, span);
  close(file);
  if (!recognised) return fail(name + " is not a Quorvane executable");

  const struct {
    const char* what;
    long offset;
  } paths[] = {{"log", slots::LogSlotOffset},
               {"header picture", slots::HeaderSlotOffset},
               {"report", slots::ReportSlotOffset}};
  for (const auto& p : paths) {
    const std::string path = slot_path(span, p.offset);
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
    if (const char* why = unfit_answer(path); *why)
      std::fprintf(stderr, "quorvane-paths: warning: the %s path %s\n", p.what, why);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail(std::string("can't write the paths: ") + std::strerror(errno));
  return 0;
}
