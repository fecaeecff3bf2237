#include "quorvane_exe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos_path.h"
#include "slot_layout.h"

std::string quorvane_exe_name() {
  std::string name = dos::find_ignoring_case(".", "QUORVANE.EXE");
  if (name.empty()) name = dos::find_ignoring_case(".", "QUORVANE");
  return name;
}

int open_quorvane_exe() {
  const std::string name = quorvane_exe_name();
  if (name.empty()) return -1;
  return ::open(name.c_str(), O_RDWR | O_CLOEXEC);
}

bool has_path_slots(int file) {
  struct stat st;
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < slots::SlotsEnd) return false;
  for (long offset : slots::SlotOffsets) {
    unsigned char last = 0xFF;
    if (pread(file, &last, 1, offset + static_cast<long>(slots::MaxPathLength)) != 1 || last != 0)
      return false;
  }
  return true;
}

bool write_slot(int file, long offset, const AnswerField& field) {
  unsigned char image[slots::SlotWidth] = {};
  std::memcpy(image, field, sizeof field);
  off_t at = lseek(file, offset, SEEK_SET);
  if (at < 0 || at != offset) return false;
  std::size_t done = 0;
  while (done < sizeof image) {
    ssize_t n = ::write(file, image + done, sizeof image - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool save_and_close(int file) {
  bool good = fsync(file) == 0;
  if (::close(file) != 0) good = false;
  return good;
}
