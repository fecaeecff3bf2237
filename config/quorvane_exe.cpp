// SPDX-License-Identifier: GPL-2.0-or-later
#include "quorvane_exe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos_path.h"

namespace {

// Where the bytes at file offset `offset` stand in the span.
constexpr std::size_t in_span(long offset) { return static_cast<std::size_t>(offset - slots::SpanOffset); }

}  // namespace

std::string quorvane_exe_name() {
  std::string name = dos::find_ignoring_case(".", "QUORVANE.EXE");
  if (name.empty()) name = dos::find_ignoring_case(".", "QUORVANE");
  return name;
}

int open_quorvane_exe() {
  const std::string name = quorvane_exe_name();
  if (name.empty()) {
    // No system call has failed at this point, so errno is set by hand; quorvcfg picks its error
    // message by it.
    errno = ENOENT;
    return -1;
  }
  return ::open(name.c_str(), O_RDWR | O_CLOEXEC);
}

bool is_quorvane(const SlotSpan& span) {
  // sizeof counts the NUL, so 20 bytes are compared, from span index 41 (8958 - 8917).
  if (std::memcmp(span.data() + in_span(slots::SignatureOffset), slots::Signature, sizeof slots::Signature) != 0)
    return false;
  // The indexes tested are 40, 131 and 196, the last being the span's final byte.
  for (long offset : slots::SlotOffsets)
    if (span[in_span(offset) + slots::MaxPathLength] != 0) return false;
  return true;
}

bool read_slot_span(int file, SlotSpan& span) {
  struct stat st;
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < slots::SlotsEnd) return false;
  std::size_t done = 0;
  while (done < span.size()) {
    ssize_t n = pread(file, span.data() + done, span.size() - done, slots::SpanOffset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, as when it shrank after fstat(); looping on would make no
    // progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return is_quorvane(span);
}

std::string slot_path(const SlotSpan& span, long offset) {
  const char* slot = reinterpret_cast<const char*>(span.data() + in_span(offset));
  // The bound keeps the text inside its slot even if no zero byte is found.
  return std::string(slot, strnlen(slot, slots::SlotWidth));
}

void put_slot(SlotSpan& span, long offset, const AnswerField& field) {
  unsigned char* slot = span.data() + in_span(offset);
  // Copies the full 40 bytes, so the field's zero padding also wipes the tail of a longer old
  // path.
  std::memcpy(slot, field, sizeof field);
  slot[slots::MaxPathLength] = 0;
}

bool write_slot_span(int file, const SlotSpan& span) {
  std::size_t done = 0;
  while (done < span.size()) {
    // After a short write, both the buffer position and the file offset resume at `done`.
    ssize_t n = pwrite(file, span.data() + done, span.size() - done, slots::SpanOffset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool save_and_close(int file) {
  bool good = fsync(file) == 0;
  // Closes even after a failed flush, so the descriptor is not leaked.
  if (::close(file) != 0) good = false;
  return good;
}
