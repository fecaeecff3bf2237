// SPDX-License-Identifier: GPL-2.0-or-later
// A stretch of a regular file seen in place, without a copy: the reader's
// other way of taking a large file's bytes in (DosTextReader::fill).
//
// A chunk of at most ChunkBytes is mapped read-only at an address whose
// offset in a 2 MiB page is the file offset's, so that where the kernel
// holds the file in large pages the whole chunk is mapped by a few page
// table entries and costs next to nothing to map; where it holds the file
// in 4 KiB pages, mapping costs about what copying the bytes out would,
// and the reader copies instead (it measures both, DosTextReader::fill).
//
// A file that is cut short while a chunk of it is mapped (a log rotated
// with copytruncate) would end the program with SIGBUS at the first byte
// past its new end. A handler of that signal maps zero bytes over the rest
// of the chunk instead and marks the chunk cut, and the reader ends the
// data there, as a read that came to the file's new end would. A SIGBUS
// anywhere else is handed to whatever handled it before.
//
// After the chunk's bytes there are always ScanSlack readable bytes (zero
// past the file's end, the file's own bytes before it): the scans' reads
// past a stretch never fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

class MappedChunk {
 public:
  /// The most bytes one chunk maps.
  static constexpr std::size_t ChunkBytes = std::size_t{4} << 20;

  MappedChunk() = default;
  ~MappedChunk();
  MappedChunk(const MappedChunk&) = delete;
  MappedChunk& operator=(const MappedChunk&) = delete;

  /// Maps the bytes of `fd` from offset `at` on, at most ChunkBytes and
  /// never past `size` (the file's size as the caller found it), and has
  /// the kernel map every page of them at once. Returns the bytes mapped
  /// (then bytes() points at the one at `at`), or 0 when the system
  /// refuses, another chunk of this process is mapped, or nothing is left;
  /// with `only_large_pages`, also when the kernel plainly holds the
  /// chunk's first 2 MiB in small pages (the page table's answer, above).
  std::size_t map(int fd, std::uint64_t at, std::uint64_t size, bool only_large_pages = false);
  const unsigned char* bytes() const { return bytes_; }
  /// True when the file was cut short while this chunk was mapped: its
  /// bytes from the first page past the new end read as zero.
  bool cut() const;
  /// Lets go of the chunk (its address space is kept for the next one).
  void unmap();

 private:
  unsigned char* space_ = nullptr;  // the address space reserved, 2 MiB aligned
  unsigned char* mapped_ = nullptr; // the file's pages in it, or nullptr
  std::size_t mapped_size_ = 0;
  const unsigned char* bytes_ = nullptr;
};

}  // namespace dos
