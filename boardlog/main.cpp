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
#include <getopt.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "board_log.h"
#include "enigma.h"
#include "replace_file.h"

namespace {

const char Usage[] =
    "usage: quorvane-log FORMAT [-o LOG] [FILE...]\n"
    "       quorvane-log FORMAT [-o LOG] --today DIR\n"
    "FORMAT: synchronet or enigma\n";

const char Help[] =
    "Writes quorvane's activity log from a board's own records: FILEs, or\n"
    "standard input, in FORMAT.\n"
    "\n"
    "  -o, --output LOG  replace LOG whole with the new log (default: standard output)\n"
    "  --today DIR       today's records: synchronet DIR/MMDDYY.log,\n"
    "                    enigma the rows of today in DIR/system.sqlite3\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvane-log: %s\n", message.c_str());
  return 1;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "quorvane-log: %s\n%s", message.c_str(), Usage);
  return 2;
}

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
  static const option long_options[] = {{"output", required_argument, nullptr, 'o'},
                                        {"today", required_argument, nullptr, 'T'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  opterr = 0;
  const char* output = nullptr;
  const char* today = nullptr;
  for (int opt; (opt = getopt_long(argc, argv, "ho:", long_options, nullptr)) != -1;) {
    switch (opt) {
      case 'h': std::printf("%s\n%s", Usage, Help); return 0;
      case 'V': std::puts("quorvane-log (Quorvane) " QUORVANE_VERSION); return 0;
      case 'o': output = optarg; break;
      case 'T': today = optarg; break;
      case ':': return usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
      default:
        if (optopt == 'o' || optopt == 'T') return usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
        return usage(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind >= argc) return usage("no FORMAT given");
  const std::string format_name = argv[optind++];
  std::unique_ptr<boardlog::Format> format;
  const bool enigma = format_name == "enigma";
  if (format_name == "synchronet") format = std::make_unique<boardlog::SynchronetFormat>();
  if (!format && !enigma) return usage("unknown FORMAT '" + format_name + "'");
  std::vector<std::string> names(argv + optind, argv + argc);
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
  if (output && !log.commit()) return fail(std::string("can't write ") + output);
  if (all.skipped > 0)
    std::fprintf(stderr, "quorvane-log: %ld of %ld %s not of the %s format, skipped\n", all.skipped, all.lines,
                 enigma ? "rows" : "lines", format_name.c_str());
  return 0;
}
