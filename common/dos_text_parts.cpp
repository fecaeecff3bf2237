// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_text_parts.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {

// The reader's own view of its source, for the parts.
class PartReading {
 public:
  static DataExtent extent(const DosTextReader& fp) {
    const DosTextReader::Extent e = fp.extent();
    return {e.known, e.start, e.size};
  }
  static std::size_t peek(const DosTextReader& fp, std::uint64_t at, unsigned char* dst, std::size_t n) {
    return fp.peek(at, dst, n);
  }
  static void attach_range(DosTextReader& part, const DosTextReader& whole, std::uint64_t from,
                           std::uint64_t last_line) {
    part.attach_range(whole, from, last_line);
  }
  static void attach_none(DosTextReader& part, const DosTextReader& whole) { part.attach_none(whole); }
  static bool ended_early(const DosTextReader& part) { return part.ended_early(); }
  static void finish(DosTextReader& fp) { fp.finish(); }
  static constexpr std::uint64_t NoEnd = DosTextReader::NoEnd;
};

DataExtent data_extent(const DosTextReader& fp) { return PartReading::extent(fp); }

namespace {

std::size_t processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// The offset just after the first line feed at or after `from` and before
// `end` (NoEnd: the end of the source), or NoEnd when there is none (or the
// source cannot be read).
std::uint64_t line_start(const DosTextReader& fp, std::uint64_t from, std::uint64_t end) {
  unsigned char block[64 * 1024];
  while (from < end) {
    const std::size_t want = end - from < sizeof block ? static_cast<std::size_t>(end - from) : sizeof block;
    const std::size_t n = PartReading::peek(fp, from, block, want);
    if (n == 0) break;
    if (const void* lf = std::memchr(block, Lf, n)) {
      return from + static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - block) + 1;
    }
    from += n;
  }
  return PartReading::NoEnd;
}

}  // namespace

std::uint64_t even_cut(std::uint64_t start, std::uint64_t size, std::size_t k, std::size_t parts) {
  // size * k / parts, without the product: k and parts are small.
  return start + size / parts * k + size % parts * k / parts;
}

Cut cut_parts(const DosTextReader& fp, const PartPlan& plan) {
  Cut cut{};
  cut.parts = 1;
  const DataExtent data = PartReading::extent(fp);
  if (!data.known) return cut;
  // Four parts a processor: on processors that other work shares, the
  // parts of a busy one are taken by the others as they finish theirs.
  const std::size_t here = processors();
  std::size_t parts = plan.max_parts != 0 ? plan.max_parts : here > 1 ? 4 * here : 1;
  if (parts > MaxParts) parts = MaxParts;
  const std::uint64_t fit = data.size / (plan.min_part_bytes != 0 ? plan.min_part_bytes : 1);
  if (fit < parts) parts = static_cast<std::size_t>(fit);
  if (parts < 2) return cut;
  // Where the lines of each part begin is found by the part itself
  // (run_parts), so that no process looks through a long line for the
  // others.
  for (std::size_t k = 0; k < parts; ++k) cut.begin[k] = even_cut(data.start, data.size, k, parts);
  // The last part reads on to the end of the file, however far it grew.
  cut.begin[parts] = PartReading::NoEnd;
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
  // Part k holds the lines from just after the first line feed at or after
  // the byte before its cut (part 0: from its cut) up to and with the line
  // that holds the byte before the next cut; none when that first line
  // feed lies at or after that byte (a line longer than the part crosses
  // it: the part before reads it whole).
  auto read_part = [&](std::size_t k, void* result) {
    static DosTextReader part;  // the parts of a process are read one after another
    const std::uint64_t last_line = k + 1 < cut.parts ? cut.begin[k + 1] - 1 : PartReading::NoEnd;
    const std::uint64_t from = k == 0 ? cut.begin[0] : line_start(fp, cut.begin[k] - 1, last_line);
    if (from == PartReading::NoEnd) {
      PartReading::attach_none(part, fp);
    } else {
      PartReading::attach_range(part, fp, from, last_line);
    }
    read(context, part, result);
    return PartReading::ended_early(part);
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
    const pid_t parent = getpid();
    for (std::size_t k = 1; k < cut.parts; ++k) {
      pids[k] = fork();
      if (pids[k] == 0) {
        // The part's process ends with this one, however this one ends
        // (SIGKILL included): killed when it goes, or at once if it went
        // before the request was made.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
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
  PartReading::finish(fp);
  for (std::size_t k = 0; k < cut.parts; ++k) {
    if (early[k]) return k + 1;
  }
  return cut.parts;
}

}  // namespace parts_detail

}  // namespace dos
