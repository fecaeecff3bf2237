#include "dos_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <string>

#include "dos_path.h"

namespace dos {

namespace {

constexpr unsigned char Cr = 0x0D;
constexpr unsigned char Lf = 0x0A;
constexpr unsigned char EndOfText = 0x1A;  // Ctrl-Z: ends a DOS text file

// What a scan of one stretch of the buffer found: the bytes up to the next
// line feed (or all of them), how many of those are carriage returns, and
// where the first of those is.
struct Stretch {
  std::size_t length;   // bytes before the line feed, or all when none
  bool line_feed;       // a line feed ends the stretch
  std::size_t crs;      // carriage returns among the `length` bytes
  std::size_t first_cr; // offset of the first of them, or `length`
};

// Carriage returns are few (one a line in a DOS file): clearing the lowest
// set bit until none is left beats a generic population count.
inline std::size_t count_bits(std::uint64_t mask) {
  std::size_t n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// Folds one group's bit masks (bit k: byte k is an LF / a CR) into the scan
// so far; true when the group held the line feed that ends the stretch.
inline bool take_group(Stretch& st, std::size_t i, std::size_t n, std::size_t width, std::uint64_t lf,
                       std::uint64_t cr) {
  if (n - i < width) {
    std::uint64_t inside = (std::uint64_t{1} << (n - i)) - 1;  // bytes past the data are not looked at
    lf &= inside;
    cr &= inside;
  }
  if (lf != 0) {
    unsigned at = static_cast<unsigned>(__builtin_ctzll(lf));
    cr &= (std::uint64_t{1} << at) - 1;
    st.length = i + at;
    st.line_feed = true;
  }
  if (cr != 0 && st.crs == 0) st.first_cr = i + static_cast<unsigned>(__builtin_ctzll(cr));
  st.crs += count_bits(cr);
  return lf != 0;
}

#if defined(__x86_64__)
// 64 bytes a group where the processor has AVX2: most log lines end within
// the first group, so the loop rarely turns.
__attribute__((target("avx2"))) Stretch scan_avx2(const unsigned char* s, std::size_t n) {
  const __m256i lf_v = _mm256_set1_epi8(Lf), cr_v = _mm256_set1_epi8(Cr);
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    auto mask = [](__m256i a, __m256i b, __m256i v) __attribute__((target("avx2"))) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v))) |
             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v))))
                 << 32;
    };
    if (take_group(st, i, n, 64, mask(lo, hi, lf_v), mask(lo, hi, cr_v))) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

// 16 bytes a group with SSE2, which every x86-64 processor has.
Stretch scan_sse2(const unsigned char* s, std::size_t n) {
  const __m128i lf_v = _mm_set1_epi8(Lf), cr_v = _mm_set1_epi8(Cr);
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    std::uint64_t lf = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
    std::uint64_t cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)));
    if (take_group(st, i, n, 16, lf, cr)) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

const auto scan = __builtin_cpu_supports("avx2") ? scan_avx2 : scan_sse2;
#else
Stretch scan(const unsigned char* s, std::size_t n) {
  auto* lf = static_cast<const unsigned char*>(std::memchr(s, Lf, n));
  std::size_t length = lf ? static_cast<std::size_t>(lf - s) : n;
  std::size_t crs = 0, first_cr = length;
  for (const unsigned char* p = s; (p = static_cast<const unsigned char*>(std::memchr(p, Cr, s + length - p)));) {
    if (crs++ == 0) first_cr = static_cast<std::size_t>(p - s);
    ++p;
  }
  return {length, lf != nullptr, crs, first_cr};
}
#endif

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

std::size_t DosTextReader::read_line(char* line, std::size_t capacity, bool& at_end) {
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
      // file usually just the CR before the line feed) byte by byte.
      std::size_t plain = st.first_cr < room ? st.first_cr : room;
      std::memcpy(line + stored, start, plain);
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
  if (std::strchr(format, '%') == nullptr) {
    std::size_t n = std::strlen(format);
    write(format, n);
    return static_cast<int>(n);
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
