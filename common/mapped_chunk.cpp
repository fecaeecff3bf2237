// SPDX-License-Identifier: GPL-2.0-or-later
#include "mapped_chunk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "line_scan.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif

namespace dos {

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;
// The space a chunk is mapped into: room to align it, the chunk, and the
// scans' slack after it, rounded to whole pages.
constexpr std::size_t SpaceBytes = LargePage + MappedChunk::ChunkBytes + LargePage;
static_assert(ScanSlack <= LargePage, "the slack after a chunk lies in the space");

// The chunk this process has mapped, for the SIGBUS handler: its pages
// [lo, hi), and whether the file was cut short under it.
std::atomic<unsigned char*> guarded_lo{nullptr};
std::atomic<unsigned char*> guarded_hi{nullptr};
std::atomic<bool> guarded_cut{false};
std::atomic<bool> handler_in_place{false};
struct sigaction before{};  // what handled SIGBUS before
std::size_t page_bytes = 4096;

void on_sigbus(int sig, siginfo_t* info, void*) {
  unsigned char* const lo = guarded_lo.load();
  unsigned char* const hi = guarded_hi.load();
  auto* const at = static_cast<unsigned char*>(info->si_addr);
  if (info->si_code > 0 && lo != nullptr && at >= lo && at < hi) {
    // A page past the file's new end: zero bytes from it to the chunk's
    // end, so that the read that faulted goes on.
    auto* const page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(at) & ~(page_bytes - 1));
    const int saved = errno;
    void* const zero = mmap(page, static_cast<std::size_t>(hi - page), PROT_READ,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved;
    if (zero != MAP_FAILED) {
      guarded_cut.store(true);
      return;
    }
  }
  // Not ours: the handler before takes it, from the fault again, or at
  // once for a signal that was sent.
  sigaction(SIGBUS, &before, nullptr);
  handler_in_place.store(false);
  if (info->si_code <= 0) raise(sig);
}

bool guard_in_place() {
  if (handler_in_place.load()) return true;
  page_bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct sigaction act{};
  act.sa_sigaction = on_sigbus;
  act.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&act.sa_mask);
  if (sigaction(SIGBUS, &act, &before) != 0) return false;
  handler_in_place.store(true);
  return true;
}

// 1 when the page at `p` is in this process's page table, 0 when it is
// not, -1 when that cannot be read. Bit 63 of a page's entry in
// /proc/self/pagemap (the kernel's Documentation/admin-guide/mm/pagemap.rst)
// says so, and any process may read it of itself. Opened for each question:
// a descriptor opened before a fork would answer for the parent.
int page_present(const unsigned char* p) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::uint64_t entry = 0;
  const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(p) / page_bytes * sizeof entry);
  const ssize_t got = pread(fd, &entry, sizeof entry, at);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof entry)) return -1;
  return static_cast<int>(entry >> 63);
}

// True when the kernel holds the file under the first 2 MiB mapped at
// `large` (aligned, a file offset aligned alike) in small pages: its first
// byte touched maps the large page it lies in, if there is one, and only
// the small pages around it (the kernel's fault-around, 64 KiB) if not, so
// the page 1 MiB on is then still unmapped. False when the page map cannot
// be read: the reader measures instead.
bool in_small_pages(const unsigned char* large) {
  static_cast<void>(*static_cast<const volatile unsigned char*>(large));
  return page_present(large + LargePage / 2) == 0;
}

}  // namespace

MappedChunk::~MappedChunk() {
  unmap();
  if (space_ != nullptr) munmap(space_, SpaceBytes);
}

std::size_t MappedChunk::map(int fd, std::uint64_t at, std::uint64_t size, bool only_large_pages) {
  unmap();
  if (at >= size || guarded_lo.load() != nullptr || !guard_in_place()) return 0;
  if (space_ == nullptr) {
    // Readable zero bytes, of which a 2 MiB aligned stretch is used.
    void* const space = mmap(nullptr, SpaceBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (space == MAP_FAILED) return 0;
    space_ = static_cast<unsigned char*>(space);
  }
  unsigned char* const base =
      reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(space_) + LargePage - 1) & ~(LargePage - 1));
  const std::uint64_t from = at & ~std::uint64_t{LargePage - 1};
  const std::uint64_t to = size - from > ChunkBytes ? from + ChunkBytes : size;
  const std::size_t length = static_cast<std::size_t>(to - from);
  void* const file = mmap(base, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(from));
  if (file == MAP_FAILED) {
    mmap(base, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return 0;
  }
  mapped_ = base;
  mapped_size_ = (length + page_bytes - 1) & ~(page_bytes - 1);
  guarded_cut.store(false);
  guarded_hi.store(mapped_ + mapped_size_);
  guarded_lo.store(mapped_);
  // (The byte touched is guarded: a file cut short under it reads zero.)
  if (only_large_pages && length >= LargePage && (in_small_pages(mapped_) || cut())) {
    unmap();
    return 0;
  }
  // Every page now, in one call: where the file is in large pages, a few
  // entries. A file cut short meanwhile, or a kernel without the call: the
  // bytes are read the other way.
  if (madvise(mapped_, length, MADV_POPULATE_READ) != 0) {
    unmap();
    return 0;
  }
  bytes_ = mapped_ + (at - from);
  return static_cast<std::size_t>(to - at);
}

bool MappedChunk::cut() const { return mapped_ != nullptr && guarded_cut.load(); }

void MappedChunk::unmap() {
  if (mapped_ == nullptr) return;
  guarded_lo.store(nullptr);
  guarded_hi.store(nullptr);
  mmap(mapped_, mapped_size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  mapped_ = nullptr;
  mapped_size_ = 0;
  bytes_ = nullptr;
}

}  // namespace dos
