#include "dos_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos_path.h"
#include "line_scan.h"

namespace dos {

namespace {

constexpr unsigned char Cr = 0x0D;
constexpr unsigned char EndOfText = 0x1A;  // Ctrl-Z: ends a DOS text file

}  // namespace

DosTextReader::~DosTextReader() { close(); }

void DosTextReader::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

bool DosTextReader::open(const char* path) {
  close();
  const std::string host = host_path(path);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  attach(fd, true);
  return true;
}

void DosTextReader::attach(int fd, bool owned) {
  close();
  fd_ = fd;
  owned_ = owned;
  mem_ = nullptr;
  mem_left_ = 0;
  done_ = false;
  pos_ = len_ = 0;
}

void DosTextReader::attach_memory(const unsigned char* data, std::size_t size) {
  close();
  mem_ = data;
  mem_left_ = size;
  done_ = false;
  pos_ = len_ = 0;
}

// Refills the buffer with the next translated block. Returns false at the
// end of the data.
bool DosTextReader::fill() {
  static_assert(Slack >= ScanSlack, "the line scan reads whole groups past the data");
  pos_ = len_ = 0;
  while (len_ == 0 && !done_) {
    std::size_t n = 0;
    if (mem_ != nullptr) {
      n = mem_left_ < BufferSize ? mem_left_ : BufferSize;
      std::memcpy(buf_, mem_, n);
      mem_ += n;
      mem_left_ -= n;
    } else if (fd_ >= 0) {
      ssize_t got;
      do {
        got = ::read(fd_, buf_, BufferSize);
      } while (got < 0 && errno == EINTR);
      n = got > 0 ? static_cast<std::size_t>(got) : 0;  // a read error ends the data
    }
    if (n == 0) {
      done_ = true;
      break;
    }
    if (auto* stop = static_cast<unsigned char*>(std::memchr(buf_, EndOfText, n))) {
      n = stop - buf_;
      done_ = true;
    }
    len_ = n;
  }
  return len_ > 0;
}

// The line loop, taken into each processor's version below together with
// its scan, so that a line costs no calls on the way.
template <typename Scan>
[[gnu::always_inline]] inline std::size_t DosTextReader::read_line_using(Scan scan, char* line, std::size_t capacity,
                                                                        bool& at_end) {
  std::size_t used = 0;    // positions of the line so far
  std::size_t stored = 0;  // bytes put into `line`
  for (;;) {
    if (pos_ == len_ && !fill()) {
      at_end = true;
      return used + 1;
    }
    const unsigned char* start = buf_ + pos_;
    const Stretch st = scan(start, len_ - pos_);
    std::size_t room = capacity - stored;
    if (room > 0) {
      // The bytes before the first CR go in as they are; after it (in a DOS
      // file usually just the CR before the line feed) byte by byte. A
      // short run goes in as one fixed 64-byte move when `line` has room
      // for it (the buffer's slack covers the source); what lies past the
      // run in `line` is not part of the line.
      std::size_t plain = st.first_cr < room ? st.first_cr : room;
      if (plain <= 64 && room >= 64) {
        std::memcpy(line + stored, start, 64);
      } else {
        std::memcpy(line + stored, start, plain);
      }
      stored += plain;
      for (std::size_t k = plain; k < st.length && stored < capacity; ++k) {
        if (start[k] != Cr) line[stored++] = static_cast<char>(start[k]);
      }
    }
    used += st.length - st.crs;
    pos_ += st.length;
    if (st.line_feed) {
      if (stored < capacity) line[stored++] = '\n';
      ++pos_;
      at_end = false;
      return used + 1;
    }
  }
}

#if defined(__x86_64__)
std::size_t DosTextReader::read_line_sse2(char* line, std::size_t capacity, bool& at_end) {
  return read_line_using(scan_sse2, line, capacity, at_end);
}

__attribute__((target("avx2"))) std::size_t DosTextReader::read_line_avx2(char* line, std::size_t capacity,
                                                                          bool& at_end) {
  return read_line_using([](const unsigned char* s, std::size_t n)
                             __attribute__((target("avx2"))) { return scan_avx2(s, n); },
                         line, capacity, at_end);
}

static const bool use_avx2 = has_avx2();

std::size_t DosTextReader::read_line(char* line, std::size_t capacity, bool& at_end) {
  return use_avx2 ? read_line_avx2(line, capacity, at_end) : read_line_sse2(line, capacity, at_end);
}
#else
std::size_t DosTextReader::read_line(char* line, std::size_t capacity, bool& at_end) {
  return read_line_using(scan_portable, line, capacity, at_end);
}
#endif

DosTextWriter::~DosTextWriter() { close(); }

bool DosTextWriter::create(const char* path) {
  close();
  const std::string host = host_path(path);
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  attach(fd, true);
  return true;
}

void DosTextWriter::attach(int fd, bool owned) {
  close();
  fd_ = fd;
  owned_ = owned;
  mem_ = nullptr;
  mem_capacity_ = mem_used_ = 0;
  ok_ = true;
  len_ = 0;
}

void DosTextWriter::attach_memory(unsigned char* data, std::size_t capacity) {
  close();
  mem_ = data;
  mem_capacity_ = capacity;
  mem_used_ = 0;
  ok_ = true;
  len_ = 0;
}

void DosTextWriter::write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) put(static_cast<unsigned char>(data[i]));
}

int DosTextWriter::printf(const char* format, ...) {
  // A format without conversions is its own text: no formatting needed, which
  // matters for the report's bar cells, written once per count.
  const char* end = format;
  while (*end != '\0' && *end != '%') ++end;
  if (*end == '\0') {
    write(format, static_cast<std::size_t>(end - format));
    return static_cast<int>(end - format);
  }
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) < sizeof text) {
    write(text, n);
    return n;
  }
  // Longer than the fixed buffer: format again into one of the right size.
  std::string longer(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  write(longer.data(), n);
  return n;
}

bool DosTextWriter::flush() {
  if (mem_ != nullptr) {
    std::size_t room = mem_capacity_ - mem_used_;
    std::size_t n = ok_ ? (len_ < room ? len_ : room) : 0;
    std::memcpy(mem_ + mem_used_, buf_, n);
    mem_used_ += n;
    if (n < len_) ok_ = false;
    len_ = 0;
    return ok_;
  }
  if (fd_ < 0) {
    len_ = 0;
    return ok_;
  }
  std::size_t done = 0;
  while (ok_ && done < len_) {
    ssize_t n = ::write(fd_, buf_ + done, len_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  len_ = 0;
  return ok_;
}

bool DosTextWriter::close() {
  bool good = flush();
  if (fd_ >= 0 && owned_ && ::close(fd_) != 0) good = false;
  fd_ = -1;
  mem_ = nullptr;  // memory_used() still tells what was written
  ok_ = good;
  return good;
}

DosTextWriter& dos_stdout() {
  // Its destructor, at the normal program end, writes out what is left.
  static DosTextWriter out;
  static bool attached = (out.attach(STDOUT_FILENO, false), true);
  (void)attached;
  return out;
}

DosTextReader& dos_stdin() {
  static DosTextReader in;
  static bool attached = (in.attach(STDIN_FILENO, false), true);
  (void)attached;
  return in;
}

}  // namespace dos
