// SPDX-License-Identifier: GPL-2.0-or-later
// A large file read as one DOS text stream in parts, each part read in a
// process of its own, so that every processor the program may use reads a
// share of it.
//
// How a part is cut (cut_parts, dos_text_parts.cpp): the data is divided
// into `parts` stretches of nearly equal size, and each part's own process
// moves its cut on to just after the first line feed at or after the byte
// before it, looking no further than the next cut; a part reads on to the
// end of the line that holds the byte before the next cut. So every line
// lies whole in one part, and a line longer than a part is read whole by
// the part it begins in while the parts it crosses hold no line (no
// process looks through it for another's cut). Each part is read by an
// ordinary DosTextReader over its stretch, with the caller's own line
// loop. Each part's process ends with the one that started it, however
// that one ends. The data
// ends at the first 0x1A or read error, whatever part it falls in: that
// part's data ends there and the parts after it count nothing.
//
// Only a regular file or memory, not yet read from, is cut; anything else
// (a pipe, a terminal, a small file) is read by one call of the line loop on
// the reader itself, in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dos_text.h"

namespace dos {

/// Where the data not yet read of a reader lies (DosTextReader's own view,
/// for the reading in parts): `size` bytes from offset `start` of a
/// regular file or memory; `known` is false for any other source and once
/// reading has begun.
struct DataExtent {
  bool known;
  std::uint64_t start, size;
};
DataExtent data_extent(const DosTextReader& fp);

/// How read_in_parts cuts the data.
struct PartPlan {
  /// At most this many parts; 0: four for each processor this process may
  /// run on, or one on a single processor. Never more than MaxParts.
  std::size_t max_parts = 0;
  /// No part is smaller: data of less than twice this is read as one part.
  std::uint64_t min_part_bytes = std::uint64_t{4} << 20;
  /// The parts read one after another in this process (tests and
  /// fuzzing), cut as they would be for processes of their own.
  bool in_this_process = false;
};

inline constexpr std::size_t MaxParts = 16;

/// Cut point k (0..parts) of `size` bytes from `start` into `parts` nearly
/// equal stretches, before the cuts are moved to line starts. Never
/// overflows, whatever the size of a file can be.
std::uint64_t even_cut(std::uint64_t start, std::uint64_t size, std::size_t k, std::size_t parts);

/// The parts the data of `fp` is read in under `plan`: their number (1 when
/// it is read as one stream) and their even cuts: part k is the lines that
/// begin after the first line feed from byte begin[k] - 1 on (part 0: from
/// begin[0]) and before the first from byte begin[k + 1] - 1 on; the last
/// one (begin[parts] is ~0) reads on to the end.
struct Cut {
  std::size_t parts;
  std::uint64_t begin[MaxParts + 1];
};
Cut cut_parts(const DosTextReader& fp, const PartPlan& plan);

namespace parts_detail {
using ReadPart = void (*)(void* context, DosTextReader& part, void* result);
/// Reads the parts of `cut` with `read`, part k's result into
/// results + k * size; returns the number of parts that count (those up to
/// and including the first whose data ended early).
std::size_t run_parts(DosTextReader& fp, const Cut& cut, ReadPart read, void* context, void* results,
                      std::size_t size, bool in_this_process);
}  // namespace parts_detail

/// Reads the whole data of `fp` with `read_part`, a line loop that reads a
/// reader to its end and returns a result (added up with `+=`): once on
/// `fp` itself when the data is not cut, else once for each part, on a
/// reader of that part, and returns the sum over the parts that count.
/// The parts run in processes of their own only when the result can be
/// copied as bytes. Afterwards `fp` is at its end.
template <typename ReadPart>
auto read_in_parts(DosTextReader& fp, ReadPart read_part, const PartPlan& plan = PartPlan{}) {
  using Result = decltype(read_part(fp));
  constexpr bool as_bytes = std::is_trivially_copyable_v<Result>;
  const Cut cut = cut_parts(fp, plan);
  if (cut.parts < 2) return read_part(fp);
  Result results[MaxParts] = {};
  auto read = [](void* f, DosTextReader& part, void* result) {
    if constexpr (as_bytes) {
      const Result r = (*static_cast<ReadPart*>(f))(part);
      std::memcpy(result, &r, sizeof r);
    } else {
      *static_cast<Result*>(result) = (*static_cast<ReadPart*>(f))(part);
    }
  };
  const std::size_t counted = parts_detail::run_parts(fp, cut, read, &read_part, results, sizeof(Result),
                                                      plan.in_this_process || !as_bytes);
  Result sum{};
  for (std::size_t k = 0; k < counted; ++k) sum += results[k];
  return sum;
}

}  // namespace dos
