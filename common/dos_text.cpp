#include "dos_text.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

#include "dos_path.h"
#include "line_scan.h"

namespace dos {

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

void DosTextReader::reset(int fd, bool owned, const unsigned char* mem, std::size_t mem_size,
                          std::size_t most_per_read) {
  close();
  fd_ = fd;
  owned_ = owned;
  positioned_ = false;
  mem_ = mem;
  mem_size_ = mem_size;
  most_per_read_ = most_per_read == 0 ? 1 : most_per_read < BufferSize ? most_per_read : BufferSize;
  offset_ = 0;
  done_ = false;
  limit_ = NoLimit;
  skipping_ = last_line_ = false;
  part_ = 0;
  first_short_ = nullptr;
  pos_ = len_ = 0;
}

void DosTextReader::attach(int fd, bool owned) { reset(fd, owned, nullptr, 0, BufferSize); }

void DosTextReader::attach_memory(const unsigned char* data, std::size_t size, std::size_t most_per_read) {
  reset(-1, false, data, size, most_per_read);
}

// The next bytes of the source into `dst`, at most most_per_read_; 0 at the
// end or on a read error.
std::size_t DosTextReader::fetch(unsigned char* dst) {
  std::size_t n = 0;
  if (mem_ != nullptr) {
    std::size_t left = mem_size_ > offset_ ? mem_size_ - static_cast<std::size_t>(offset_) : 0;
    n = left < most_per_read_ ? left : most_per_read_;
    std::memcpy(dst, mem_ + offset_, n);
  } else if (fd_ >= 0) {
    ssize_t got;
    do {
      got = positioned_ ? ::pread(fd_, dst, most_per_read_, static_cast<off_t>(offset_))
                        : ::read(fd_, dst, most_per_read_);
    } while (got < 0 && errno == EINTR);
    n = got > 0 ? static_cast<std::size_t>(got) : 0;  // a read error ends the data
  }
  offset_ += n;
  return n;
}

// The data ends before the part's limit: here, and for the parts after it.
void DosTextReader::end_short() {
  done_ = true;
  if (first_short_ == nullptr) return;
  std::size_t first = first_short_->load(std::memory_order_relaxed);
  while (part_ < first && !first_short_->compare_exchange_weak(first, part_, std::memory_order_relaxed)) {
  }
}

// Refills the buffer with the next block of data: the bytes of buf_ from
// pos_ to len_. Returns false at the end of the data.
bool DosTextReader::fill() {
  static_assert(Slack >= ScanSlack, "the line scan reads whole groups past the data");
  pos_ = len_ = 0;
  while (pos_ == len_ && !done_) {
    if (first_short_ != nullptr && first_short_->load(std::memory_order_relaxed) < part_) {
      done_ = true;  // an earlier part holds the end of the data: nothing here counts
      break;
    }
    const std::uint64_t at = offset_;
    std::size_t n = fetch(buf_);
    pos_ = 0;
    len_ = n;
    if (n == 0) {
      end_short();
      break;
    }
    if (skipping_) {
      // Find the line feed before the part's first line; none before the
      // limit's byte - 1: no line begins in this part.
      std::size_t look = at + n > limit_ - 1 ? static_cast<std::size_t>(limit_ - 1 - at) : n;
      auto* lf = static_cast<const unsigned char*>(std::memchr(buf_, Lf, look));
      if (lf == nullptr) {
        len_ = 0;
        if (look < n) done_ = true;
        continue;
      }
      skipping_ = false;
      pos_ = static_cast<std::size_t>(lf - buf_) + 1;
    }
    std::size_t from = 0;
    if (!last_line_ && at + n >= limit_) {
      last_line_ = true;
      from = static_cast<std::size_t>(limit_ - 1 - at);
    }
    if (last_line_) {
      // The part's last line ends at the first line feed from its limit's
      // byte - 1 on.
      if (from < pos_) from = pos_;
      if (auto* lf = static_cast<const unsigned char*>(std::memchr(buf_ + from, Lf, len_ - from))) {
        len_ = static_cast<std::size_t>(lf - buf_) + 1;
        done_ = true;
      }
    }
    if (auto* stop = static_cast<const unsigned char*>(std::memchr(buf_ + pos_, EndOfText, len_ - pos_))) {
      len_ = static_cast<std::size_t>(stop - buf_);
      end_short();
    }
  }
  return pos_ < len_;
}

// The general line loop, taken into each processor's version below
// together with its scan, for any line the inline fast path does not take:
// the scan of a stretch up to the next LF, the bytes before its first CR
// moved at once and those after it one by one, and a line that crosses
// blocks taken stretch by stretch.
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
      // The bytes before the first CR go in as they are; after it byte by
      // byte. A short run goes in as one fixed 64-byte move when `line` has
      // room for it (the buffer's slack covers the source).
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
      if (stored < capacity) line[stored++] = static_cast<char>(Lf);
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
#endif

std::size_t DosTextReader::read_line_portable(char* line, std::size_t capacity, bool& at_end) {
  return read_line_using(scan_portable, line, capacity, at_end);
}

std::size_t DosTextReader::read_line_general(char* line, std::size_t capacity, bool& at_end) {
  switch (line_scan_isa()) {
#if defined(__x86_64__)
    case ScanIsa::Avx2:
      return read_line_avx2(line, capacity, at_end);
    case ScanIsa::Sse2:
      return read_line_sse2(line, capacity, at_end);
#endif
    default:
      return read_line_portable(line, capacity, at_end);
  }
}

// One part of the data and the thread that reads it.
struct DosTextReader::PartJob {
  const DosTextReader* whole;
  PartRun run;
  void* context;
  std::size_t k;
  std::uint64_t split, limit;
  std::atomic<std::size_t>* first_short;
  pthread_t thread;
  bool threaded;
};

void DosTextReader::start_part(const DosTextReader& whole, std::uint64_t split, std::uint64_t limit,
                               std::size_t k, std::atomic<std::size_t>* first_short) {
  reset(whole.fd_, false, whole.mem_, whole.mem_size_, whole.most_per_read_);
  positioned_ = true;
  // A part after the first begins with the search for the line feed that
  // ends the line before it, from the byte before its split point.
  skipping_ = k > 0;
  offset_ = k > 0 ? split - 1 : split;
  limit_ = limit;
  part_ = k;
  first_short_ = first_short;
}

void* DosTextReader::run_part(void* p) {
  auto& job = *static_cast<PartJob*>(p);
  DosTextReader part;
  part.start_part(*job.whole, job.split, job.limit, job.k, job.first_short);
  job.run(job.context, part, job.k);
  return nullptr;
}

namespace {

std::size_t processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

std::size_t DosTextReader::run_parts(const PartPlan& plan, PartRun run, void* context) {
  // Only a source read from its start can be cut, only a regular file or
  // memory, and only when it is large enough for two parts.
  std::uint64_t start = 0, size = 0;
  bool fresh = pos_ == len_ && !done_ && offset_ == 0;
  if (fresh && mem_ != nullptr) {
    size = mem_size_;
  } else if (fresh && fd_ >= 0) {
    struct stat st;
    off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > here) {
      start = static_cast<std::uint64_t>(here);
      size = static_cast<std::uint64_t>(st.st_size - here);
    }
  }
  std::size_t parts = plan.max_parts != 0 ? plan.max_parts : processors();
  if (parts > MaxParts) parts = MaxParts;
  const std::uint64_t fit = size / (plan.min_part_bytes != 0 ? plan.min_part_bytes : 1);
  if (fit < parts) parts = static_cast<std::size_t>(fit);
  if (parts < 2) {
    run(context, *this, 0);
    return 1;
  }

  std::atomic<std::size_t> first_short{MaxParts};
  PartJob jobs[MaxParts];
  for (std::size_t k = 0; k < parts; ++k) {
    // The last part reads on to the end of the file, however far it grew.
    jobs[k] = {this, run, context, k, start + size * k / parts, k + 1 < parts ? start + size * (k + 1) / parts : NoLimit,
               &first_short, {}, false};
  }
  // Part 0 on this thread; a thread that cannot be started reads its part
  // here as well.
  for (std::size_t k = 1; k < parts; ++k) jobs[k].threaded = pthread_create(&jobs[k].thread, nullptr, run_part, &jobs[k]) == 0;
  run_part(&jobs[0]);
  for (std::size_t k = 1; k < parts; ++k) {
    if (jobs[k].threaded) {
      pthread_join(jobs[k].thread, nullptr);
    } else {
      run_part(&jobs[k]);
    }
  }
  done_ = true;
  pos_ = len_ = 0;
  const std::size_t first = first_short.load();
  return first < parts ? first + 1 : parts;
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

void DosTextWriter::repeat(const char* data, std::size_t size, std::size_t count) {
  if (size == 0 || count == 0) return;
  if (size > BufferSize / 16 || std::memchr(data, Lf, size) != nullptr) {
    for (; count > 0; --count) write(data, size);
    return;
  }
  for (; count > 0 && BufferSize - len_ >= size; --count) {
    std::memcpy(buf_ + len_, data, size);
    len_ += size;
  }
  if (count == 0) return;
  flush();
  // The buffer filled with whole copies goes to the system as often as it
  // fits into the rest; the copies left over stay at its start.
  const std::size_t per_buffer = BufferSize / size;
  for (std::size_t k = 0; k < per_buffer; ++k) std::memcpy(buf_ + k * size, data, size);
  emit(buf_, per_buffer * size, count / per_buffer);
  len_ = (count % per_buffer) * size;
}

// Hands `times` copies of `block` to the memory buffer or the system, many
// of them a call.
void DosTextWriter::emit(const unsigned char* block, std::size_t size, std::size_t times) {
  if (mem_ != nullptr) {
    for (; times > 0 && ok_; --times) {
      std::size_t room = mem_capacity_ - mem_used_;
      std::size_t n = size < room ? size : room;
      std::memcpy(mem_ + mem_used_, block, n);
      mem_used_ += n;
      if (n < size) ok_ = false;
    }
    return;
  }
  if (fd_ < 0) return;
  constexpr std::size_t Batch = 1024;  // IOV_MAX on Linux
  static_assert(Batch <= IOV_MAX);
  iovec iov[Batch];
  while (ok_ && times > 0) {
    const std::size_t n = times < Batch ? times : Batch;
    for (std::size_t k = 0; k < n; ++k) iov[k] = {const_cast<unsigned char*>(block), size};
    const std::size_t total = n * size;
    std::size_t done = 0;
    while (ok_ && done < total) {
      // After a short write the first copy still due goes from where it stopped.
      const std::size_t first = done / size, into = done % size;
      iov[first] = {const_cast<unsigned char*>(block) + into, size - into};
      ssize_t got = ::writev(fd_, iov + first, static_cast<int>(n - first));
      iov[first] = {const_cast<unsigned char*>(block), size};
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok_ = false;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    times -= n;
  }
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
