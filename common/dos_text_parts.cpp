// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_text_parts.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {

namespace {

std::size_t processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// The offset just after the first line feed at or after `from`, or `end`
// when there is none before it (or the source cannot be read).
std::uint64_t line_start(const DosTextReader& fp, std::uint64_t from, std::uint64_t end) {
  unsigned char block[16 * 1024];
  while (from < end) {
    const std::size_t want = end - from < sizeof block ? static_cast<std::size_t>(end - from) : sizeof block;
    const std::size_t n = fp.peek(from, block, want);
    if (n == 0) break;
    if (const void* lf = std::memchr(block, Lf, n)) {
      return from + static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - block) + 1;
    }
    from += n;
  }
  return end;
}

}  // namespace

std::uint64_t even_cut(std::uint64_t start, std::uint64_t size, std::size_t k, std::size_t parts) {
  // size * k / parts, without the product: k and parts are small.
  return start + size / parts * k + size % parts * k / parts;
}

Cut cut_parts(const DosTextReader& fp, const PartPlan& plan) {
  Cut cut{};
  cut.parts = 1;
  const DosTextReader::Extent data = fp.extent();
  if (!data.known) return cut;
  // Four parts a processor: on processors that other work shares, the
  // parts of a busy one are taken by the others as they finish theirs.
  const std::size_t here = processors();
  std::size_t parts = plan.max_parts != 0 ? plan.max_parts : here > 1 ? 4 * here : 1;
  if (parts > MaxParts) parts = MaxParts;
  const std::uint64_t fit = data.size / (plan.min_part_bytes != 0 ? plan.min_part_bytes : 1);
  if (fit < parts) parts = static_cast<std::size_t>(fit);
  if (parts < 2) return cut;
  const std::uint64_t end = data.start + data.size;
  cut.begin[0] = data.start;
  for (std::size_t k = 1; k < parts; ++k) {
    // From the byte before the even cut, and never before the cut before.
    std::uint64_t from = even_cut(data.start, data.size, k, parts) - 1;
    if (from < cut.begin[k - 1]) from = cut.begin[k - 1];
    cut.begin[k] = line_start(fp, from, end);
  }
  // The last part reads on to the end of the file, however far it grew.
  cut.begin[parts] = DosTextReader::NoEnd;
  cut.parts = parts;
  return cut;
}

namespace parts_detail {

namespace {

// What a part's process hands back, in memory shared with this one.
struct Slot {
  bool done;   // written last: the part was read to its end
  bool early;  // its data ended early
};

}  // namespace

std::size_t run_parts(DosTextReader& fp, const Cut& cut, ReadPart read, void* context, void* results,
                      std::size_t size, bool in_this_process) {
  auto* out = static_cast<unsigned char*>(results);
  bool early[MaxParts] = {};
  // Reads part k, its result into `result`; true when its data ended early.
  auto read_part = [&](std::size_t k, void* result) {
    static DosTextReader part;  // the parts of a process are read one after another
    part.attach_range(fp, cut.begin[k], cut.begin[k + 1]);
    read(context, part, result);
    return part.ended_early();
  };
  auto read_here = [&](std::size_t k) { early[k] = read_part(k, out + k * size); };

  // One slot a part, its result after it.
  const std::size_t stride = (sizeof(Slot) + size + 15) / 16 * 16;
  void* shared = MAP_FAILED;
  if (!in_this_process) {
    shared = mmap(nullptr, stride * cut.parts, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  }
  if (shared == MAP_FAILED) {
    for (std::size_t k = 0; k < cut.parts; ++k) read_here(k);
  } else {
    auto* slots = static_cast<unsigned char*>(shared);
    pid_t pids[MaxParts] = {};
    for (std::size_t k = 1; k < cut.parts; ++k) {
      pids[k] = fork();
      if (pids[k] == 0) {
        // The part's process: reads its part, hands the result over and
        // ends at once (no buffers of the program's are written out).
        auto* slot = reinterpret_cast<Slot*>(slots + k * stride);
        slot->early = read_part(k, slots + k * stride + sizeof(Slot));
        __atomic_store_n(&slot->done, true, __ATOMIC_RELEASE);
        _exit(0);
      }
    }
    read_here(0);
    for (std::size_t k = 1; k < cut.parts; ++k) {
      if (pids[k] > 0) {
        int status;
        while (waitpid(pids[k], &status, 0) < 0 && errno == EINTR) {
        }
      }
      // A part whose process could not start, or ended without its result,
      // is read here.
      const auto* slot = reinterpret_cast<const Slot*>(slots + k * stride);
      if (pids[k] > 0 && __atomic_load_n(&slot->done, __ATOMIC_ACQUIRE)) {
        std::memcpy(out + k * size, slots + k * stride + sizeof(Slot), size);
        early[k] = slot->early;
      } else {
        read_here(k);
      }
    }
    munmap(shared, stride * cut.parts);
  }
  fp.finish();
  for (std::size_t k = 0; k < cut.parts; ++k) {
    if (early[k]) return k + 1;
  }
  return cut.parts;
}

}  // namespace parts_detail

}  // namespace dos
