// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_text.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dos_path.h"

namespace dos {

namespace {
FileBytes file_bytes = FileBytes::Chosen;

// The processor time this thread has had: what a stretch of reading cost
// it, however long other programs held the processor meanwhile.
std::uint64_t now_ns() {
  timespec t{};  // zero where the clock is refused (a system-call filter)
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}
}  // namespace

void set_file_bytes(FileBytes how) { file_bytes = how; }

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
  leave_chunk();
  close();
  fd_ = fd;
  owned_ = owned;
  positioned_ = false;
  started_ = false;
  mem_ = mem;
  mem_size_ = mem_size;
  most_per_read_ = most_per_read == 0 ? 1 : most_per_read < BufferSize ? most_per_read : BufferSize;
  offset_ = 0;
  end_ = NoEnd;
  range_done_ = false;
  done_ = early_ = false;
  pos_ = len_ = 0;
  place_checked_ = may_map_ = false;
  copy_ns_ = copy_bytes_ = 0;
  last_bytes_ = stretch_bytes_ = 0;
  weighed_first_ = false;
  copy_chunks_ = 8;
}

void DosTextReader::attach(int fd, bool owned) { reset(fd, owned, nullptr, 0, BufferSize); }

bool DosTextReader::endless_device() const {
  // A character device that is neither a terminal nor /dev/null (1, 3)
  // gives data for ever: /dev/zero, /dev/urandom, /dev/full.
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && !isatty(fd_) &&
         !(major(st.st_rdev) == 1 && minor(st.st_rdev) == 3);
}

void DosTextReader::attach_memory(const unsigned char* data, std::size_t size, std::size_t most_per_read) {
  reset(-1, false, data, size, most_per_read);
}

void DosTextReader::attach_range(const DosTextReader& whole, std::uint64_t from, std::uint64_t last_line) {
  reset(whole.fd_, false, whole.mem_, whole.mem_size_, whole.most_per_read_);
  positioned_ = true;
  offset_ = from;
  end_ = last_line;
}

void DosTextReader::attach_none(const DosTextReader& whole) {
  reset(whole.fd_, false, whole.mem_, whole.mem_size_, whole.most_per_read_);
  positioned_ = true;
  done_ = true;
}

DosTextReader::Extent DosTextReader::extent() const {
  if (started_ || end_ != NoEnd) return {false, 0, 0};  // a range ends where a line does
  if (mem_ != nullptr) return {true, offset_, mem_size_ > offset_ ? mem_size_ - offset_ : 0};
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return {false, 0, 0};
  const off_t here = positioned_ ? static_cast<off_t>(offset_) : ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return {false, 0, 0};
  const std::uint64_t size = st.st_size > here ? static_cast<std::uint64_t>(st.st_size - here) : 0;
  return {true, static_cast<std::uint64_t>(here), size};
}

std::size_t DosTextReader::peek(std::uint64_t at, unsigned char* dst, std::size_t n) const {
  if (mem_ != nullptr) {
    if (at >= mem_size_) return 0;
    const std::size_t left = mem_size_ - static_cast<std::size_t>(at);
    const std::size_t k = n < left ? n : left;
    std::memcpy(dst, mem_ + at, k);
    return k;
  }
  if (fd_ < 0 || at > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  ssize_t got;
  do {
    got = ::pread(fd_, dst, n, static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The next bytes of the source into `dst`, at most most_per_read_ and
// never past a range's last line feed; 0 at the end or on a read error.
std::size_t DosTextReader::fetch(unsigned char* dst) {
  started_ = true;
  if (range_done_) return 0;
  std::size_t n = 0;
  if (mem_ != nullptr || positioned_) {
    n = peek(offset_, dst, most_per_read_);
  } else if (fd_ >= 0) {
    ssize_t got;
    do {
      got = ::read(fd_, dst, most_per_read_);
    } while (got < 0 && errno == EINTR);
    n = got > 0 ? static_cast<std::size_t>(got) : 0;  // a read error ends the data
  }
  n = within_range(dst, n);
  offset_ += n;
  return n;
}

// Of `n` bytes from offset_ at `bytes`, those within a range: up to and
// with the first line feed from end_ on (then the range is done).
std::size_t DosTextReader::within_range(const unsigned char* bytes, std::size_t n) {
  if (end_ == NoEnd || offset_ + n <= end_) return n;
  const std::size_t from = offset_ >= end_ ? 0 : static_cast<std::size_t>(end_ - offset_);
  if (const void* lf = std::memchr(bytes + from, Lf, n - from)) {
    range_done_ = true;
    return static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes) + 1;
  }
  return n;
}

// Refills the buffer with the next block of data: the bytes of data_ from
// pos_ to len_. Returns false at the end of the data.
bool DosTextReader::fill() {
  if (in_place_ && chunk_cut()) return false;
  leave_chunk();
  pos_ = len_ = 0;
  if (done_) return false;
  weigh();
  if (fill_in_place()) {
    last_bytes_ = len_;
    last_in_place_ = true;
    return true;
  }
  if (done_) return false;
  const std::size_t n = fetch(buf_);
  if (n == 0) {
    done_ = true;
    early_ = end_ != NoEnd && !range_done_;  // a range cut short, or a read error in it
    return false;
  }
  len_ = n;
  std::memset(buf_ + n, 0, Slack);  // the window's end (window())
  last_bytes_ = n;
  last_in_place_ = false;
  copies_before_mapping_ = copies_before_mapping_ > n ? copies_before_mapping_ - n : 0;
  return true;
}

// What reading cost, weighed a stretch at a time from one fill to a later
// one (the taking in and the caller's reading of the bytes together): a
// chunk in place is a stretch, and so are the copies of as many bytes, or
// those before a chunk. A chunk that cost more a byte than the last copies
// makes the reader copy some chunks (timed afresh) before the next is
// mapped: 8, and twice as many after each such chunk, so that a file in
// small pages pays for a few tries only.
void DosTextReader::weigh() {
  if (!may_map_ || file_bytes != FileBytes::Chosen || last_bytes_ == 0) return;
  if (!weighed_first_) {
    // The first block pays for what the reading begins with (the buffer's
    // pages touched, the caller's first steps): not weighed.
    weighed_first_ = true;
    stretch_ns_ = now_ns();
    last_bytes_ = 0;
    return;
  }
  stretch_bytes_ += last_bytes_;
  last_bytes_ = 0;
  if (!last_in_place_ && stretch_bytes_ < MappedChunk::ChunkBytes && copies_before_mapping_ > 0) return;
  const std::uint64_t t = now_ns(), spent = t - stretch_ns_;
  stretch_ns_ = t;
  if (!last_in_place_) {
    copy_ns_ = spent;
    copy_bytes_ = stretch_bytes_;
  } else if (copy_bytes_ > 0 && spent * copy_bytes_ > copy_ns_ * stretch_bytes_) {
    copy_before_mapping_again();
  }
  stretch_bytes_ = 0;
}

// After a chunk that cost more than its copies, or one not mapped: the
// next chunks are copied, twice as many each time.
void DosTextReader::copy_before_mapping_again() {
  copies_before_mapping_ = copy_chunks_ * MappedChunk::ChunkBytes;
  if (copy_chunks_ < 1024) copy_chunks_ *= 2;
}

// The next chunk of a large regular file seen in place, unless copying is
// the cheaper way (weigh): the first block and a MiB after it are copied,
// then chunks are mapped while they cost no more. Returns false when the bytes are to
// be copied (or, with done_ set, when the file was cut short at once).
bool DosTextReader::fill_in_place() {
  if (file_bytes == FileBytes::Copied || fd_ < 0 || mem_ != nullptr || range_done_) return false;
  if (!place_checked_) {
    place_checked_ = true;
    struct stat st;
    may_map_ = (owned_ || positioned_) && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    copies_before_mapping_ = file_bytes == FileBytes::Chosen ? BufferSize + (std::uint64_t{1} << 20) : 0;
  }
  if (!may_map_ || copies_before_mapping_ > 0) return false;
  struct stat st;
  const off_t here = positioned_ ? static_cast<off_t>(offset_) : ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || fstat(fd_, &st) != 0 || st.st_size <= here) return false;
  const std::uint64_t at = static_cast<std::uint64_t>(here), size = static_cast<std::uint64_t>(st.st_size);
  if (file_bytes == FileBytes::Chosen && size - at < MappedChunk::ChunkBytes) return false;
  // As chosen, a chunk after copies that the kernel holds in small pages
  // is not mapped at all: it would cost more than the copies (and be
  // weighed so). A chunk after one in place is weighed alone.
  const std::size_t mapped = chunk_.map(fd_, at, size, file_bytes == FileBytes::Chosen && !last_in_place_);
  if (mapped == 0) {  // refused, or in small pages: tried again as after a dear chunk
    copy_before_mapping_again();
    return false;
  }
  // From here the reader reads by offset (the descriptor's own is its).
  started_ = positioned_ = true;
  offset_ = at;
  const unsigned char* const bytes = chunk_.bytes();
  const std::size_t n = within_range(bytes, mapped);
  offset_ += n;
  data_ = bytes;
  len_ = n;
  in_place_ = true;
  return !chunk_cut();  // cut short before a byte was taken: the data ends
}

// A window of the chunk seen in place: whole groups of 64 bytes, so that
// no scan looks past it at the file's bytes after; the last few bytes of a
// chunk are moved into the buffer, zero after them.
DosTextReader::Window DosTextReader::window_in_place() {
  if (chunk_cut()) return {buf_, 0};
  const std::size_t left = len_ - pos_;
  const std::size_t whole = left & ~std::size_t{63};
  if (whole > 0) return {data_ + pos_, whole};
  std::memcpy(buf_, data_ + pos_, left);
  if (chunk_cut()) return {buf_, 0};
  leave_chunk();
  std::memset(buf_ + left, 0, Slack);
  pos_ = 0;
  len_ = left;
  return {buf_, left};
}

// True when the file was cut short under the chunk seen in place: the
// data ends, as at a read error (its bytes from the cut on are zero, not
// the file's).
bool DosTextReader::chunk_cut() {
  if (!chunk_.cut()) return false;
  leave_chunk();
  done_ = early_ = true;
  pos_ = len_ = 0;
  return true;
}

void DosTextReader::leave_chunk() {
  if (!in_place_) return;
  chunk_.unmap();
  in_place_ = false;
  data_ = buf_;
}

// The data ends at the 0x1A just taken: for good, and before the end of
// the source.
void DosTextReader::end_of_text() {
  done_ = early_ = true;
  pos_ = len_ = 0;
}

// The scan of a stretch up to the next LF, the bytes before its first CR
// moved at once and those after it one by one, and a line that crosses
// blocks taken stretch by stretch.
std::size_t DosTextReader::read_line(char* line, std::size_t capacity, bool& at_end) {
  std::size_t length = 0;  // characters of the line so far
  std::size_t stored = 0;  // bytes put into `line`
  for (;;) {
    if ((pos_ == len_ && !fill()) || (in_place_ && chunk_cut())) {
      at_end = true;
      return length;
    }
    const unsigned char* start = data_ + pos_;
    const Stretch st = scan_stretch(start, len_ - pos_);
    std::size_t room = capacity - stored;
    if (room > 0) {
      std::size_t plain = st.first_cr < room ? st.first_cr : room;
      std::memcpy(line + stored, start, plain);
      stored += plain;
      for (std::size_t k = plain; k < st.length && stored < capacity; ++k) {
        if (start[k] != Cr) line[stored++] = static_cast<char>(start[k]);
      }
    }
    length += st.length - st.crs;
    pos_ += st.length;
    if (st.end_of_text) {
      end_of_text();
      at_end = true;
      return length;
    }
    if (st.line_feed) {
      if (stored < capacity) line[stored++] = static_cast<char>(Lf);
      ++pos_;
      at_end = false;
      return length;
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
