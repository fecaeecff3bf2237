// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-log FORMAT [FILE...] [-o LOG] [--today DIR]
//
// Reads a board's own records (FILEs one after another, or standard input)
// and writes quorvane's activity log from them: on standard output, or with
// -o replacing the file LOG whole (replace_file.h), so that a nightly job of
//
//   quorvane-log synchronet --today /sbbs/data/logs -o LOG && quorvane POSTS UPLOADS
//
// gives the bulletin the board's counts. Exit status: 0 when the log is
// written; 1 when a FILE cannot be read, holds no line of the format, or the
// log cannot be written (with -o the old log is then as it was); 2 for a
// wrong command line. Lines not of the format are skipped and counted in
// one line on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "board_log.h"
#include "command_line.h"
#include "enigma.h"
#include "replace_file.h"

namespace {

enum : int { OutputOption, TodayOption };
const cli::OptionSpec Options[] = {{"output", true, OutputOption, 'o'}, {"today", true, TodayOption}};
const cli::Program Program{
    "quorvane-log",
    "usage: quorvane-log FORMAT [-o LOG] [FILE...]\n"
    "       quorvane-log FORMAT [-o LOG] --today DIR\n"
    "FORMAT: synchronet or enigma",
    "Writes quorvane's activity log from a board's own records: FILEs, or\n"
    "standard input, in FORMAT.\n"
    "\n"
    "  -o, --output LOG  replace LOG whole with the new log (default: standard output)\n"
    "  --today DIR       today's records: synchronet DIR/MMDDYY.log,\n"
    "                    enigma the rows of today in DIR/system.sqlite3\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n",
    SIZE_MAX, "FILE", true};

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvane-log: %s\n", message.c_str());
  return 1;
}

int usage(const std::string& message) { return cli::usage_error(Program, message); }

// Where the record lines go: large writes to one descriptor.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void put(const char* line, std::size_t length) {
    if (used_ + length + 2 > sizeof buf_) flush();
    std::memcpy(buf_ + used_, line, length);
    used_ += length;
    buf_[used_++] = '\r';
    buf_[used_++] = '\n';
  }
  bool flush() {
    const char* at = buf_;
    while (ok_ && used_ > 0) {
      const ssize_t n = ::write(fd_, at, used_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        error_ = n < 0 ? errno : EIO;
        break;
      }
      at += n;
      used_ -= static_cast<std::size_t>(n);
    }
    used_ = 0;
    return ok_;
  }
  int error() const { return error_; }

 private:
  int fd_;
  bool ok_ = true;
  int error_ = 0;
  std::size_t used_ = 0;
  char buf_[1 << 16];
};

struct Source {
  std::string name;
  int fd;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader gone away is a failed write, not the end of the run
  cli::CommandLine line;
  std::string error;
  if (!cli::read_command_line(Program, Options, argc, argv, line, error)) return usage(error);
  if (line.help) return cli::print_help(Program);
  if (line.version) return cli::print_version(Program);
  const char* output = nullptr;
  const char* today = nullptr;
  for (const auto& given : line.options) (given.id == OutputOption ? output : today) = given.value.c_str();
  if (line.operands.empty()) return usage("no FORMAT given");
  const std::string format_name = line.operands.front();
  std::unique_ptr<boardlog::Format> format;
  const bool enigma = format_name == "enigma";
  if (format_name == "synchronet") format = std::make_unique<boardlog::SynchronetFormat>();
  if (!format && !enigma) return usage("unknown FORMAT '" + format_name + "'");
  std::vector<std::string> names(line.operands.begin() + 1, line.operands.end());
  std::string day;  // enigma --today: the local date of the rows
  if (today) {
    if (!names.empty()) return usage("--today and FILEs together");
    std::string dir = *today ? today : ".";
    if (dir.back() != '/') dir += '/';
    if (enigma) {
      names.push_back(dir + "system.sqlite3");
      day = boardlog::enigma_day(std::time(nullptr));
    } else {
      // The board names the file in lower case; an older one in capitals.
      std::string name = boardlog::synchronet_log_name(std::time(nullptr));
      std::string path = dir + name;
      if (access(path.c_str(), F_OK) != 0) {
        for (char& ch : name) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        if (access((dir + name).c_str(), F_OK) == 0) path = dir + name;
      }
      names.push_back(path);
    }
  } else if (enigma && names.empty()) {
    return usage("enigma reads a database FILE, not standard input");
  }

  // Every source is opened before anything is written.
  std::vector<Source> sources;
  if (names.empty()) sources.push_back({"standard input", 0});
  for (const std::string& name : names) {
    const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail("can't open " + name + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return fail("can't read " + name + ": " + std::strerror(EISDIR));
    // A device whose data never ends (/dev/zero, /dev/urandom) would be
    // read for ever: terminals and /dev/null end.
    if (S_ISCHR(st.st_mode) && !isatty(fd) && st.st_rdev != makedev(1, 3))
      return fail(name + " is an endless device; not read");
    sources.push_back({name, fd});
  }

  static replace::FileReplacement log(".quorvane-log.");
  int out_fd = 1;
  if (output) {
    const auto begun = log.begin(output);
    if (begun == replace::FileReplacement::Begun::LinkRefused) return fail(std::string("link refused: ") + output);
    if (begun != replace::FileReplacement::Begun::Yes) return fail(std::string("can't write ") + output);
    out_fd = log.fd();
  }
  static Output out(out_fd);
  auto put = [](const char* line, std::size_t length) { out.put(line, length); };
  boardlog::Tally all;
  static char block[1 << 17];
  for (const Source& source : sources) {
    boardlog::Tally tally;
    if (enigma) {
      close(source.fd);  // opened to be sure it can be; SQLite opens it again
      std::string error;
      const auto read = boardlog::read_enigma(
          source.name, day.empty() ? nullptr : day.c_str(), tally,
          [](const char* line, std::size_t length, void*) { out.put(line, length); }, nullptr, error);
      if (read == boardlog::EnigmaRead::NotEnigma) return fail(source.name + ": not an enigma database (" + error + ")");
      if (read == boardlog::EnigmaRead::Failed) return fail("can't read " + source.name + ": " + error);
      all.lines += tally.lines;
      all.skipped += tally.skipped;
      continue;
    }
    boardlog::Converter<decltype(put)> convert{*format, tally, put};
    boardlog::LineSplitter splitter;
    format->begin_file();
    for (;;) {
      const ssize_t n = read(source.fd, block, sizeof block);
      if (n == 0) break;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("can't read " + source.name + ": " + std::strerror(errno));
      splitter.feed(block, static_cast<std::size_t>(n), convert);
    }
    splitter.finish(convert);
    if (tally.foreign()) return fail(source.name + ": not a " + format_name + " log");
    all.lines += tally.lines;
    all.skipped += tally.skipped;
  }
  if (!out.flush())
    return fail(std::string("can't write ") + (output ? output : "standard output") + ": " + std::strerror(out.error()));
  if (output) {
    using Committed = replace::FileReplacement::Committed;
    const Committed done = log.commit();
    if (done == Committed::Busy) return fail(std::string(output) + " is locked by another program; left as it was");
    if (done != Committed::Yes) return fail(std::string("can't write ") + output);
    if (!log.why().empty()) std::fprintf(stderr, "quorvane-log: %s written in place: %s\n", output, log.why().c_str());
  }
  if (all.skipped > 0)
    std::fprintf(stderr, "quorvane-log: %ld of %ld %s not of the %s format, skipped\n", all.skipped, all.lines,
                 enigma ? "rows" : "lines", format_name.c_str());
  return 0;
}
