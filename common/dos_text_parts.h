// SPDX-License-Identifier: GPL-2.0-or-later
// A large file read as one DOS text stream in parts, each part read in a
// process of its own, so that every processor the program may use reads a
// share of it.
//
// How a part is cut (cut_parts, dos_text_parts.cpp): the data is divided
// into `parts` stretches of nearly equal size; each cut is then moved on to
// just after the first line feed at or after the byte before it, so that
// every line lies whole in one part. A part may hold no line at all when a
// long line crosses it. Each part is read by an ordinary DosTextReader over
// its stretch (attach_range), with the caller's own line loop. The data
// ends at the first 0x1A or read error, whatever part it falls in: that
// part's data ends there and the parts after it count nothing.
//
// Only a regular file or memory, not yet read from, is cut; anything else
// (a pipe, a terminal, a small file) is read by one call of the line loop on
// the reader itself, in this process.
//
// tally_records, below, is the log tally's use of it: in each part the
// record lines are counted by their event field, with no line stored, and
// the caller's line loop is asked once a field what one such line counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dos_text.h"
#include "log_record.h"

namespace dos {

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
/// it is read as one stream) and where each begins: part k is the bytes
/// from begin[k] up to begin[k + 1], the last one on to the end.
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

namespace parts_detail {

/// The event field of a line whose characters start at `chars` (8 bytes
/// readable from the field on), as a number: its EventLength bytes, in
/// memory order, the rest zero.
inline std::uint64_t event_field(const unsigned char* chars) {
  static_assert(EventLength <= 7, "the field is taken in one 8-byte load, with a byte to spare");
  std::uint64_t n;
  std::memcpy(&n, chars + EventOffset, 8);
  constexpr std::uint64_t Ones = (std::uint64_t{1} << 8 * EventLength) - 1;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return n & Ones;
#else
  return n & ~(~std::uint64_t{0} >> 8 * EventLength);
#endif
}

/// The lines of a stretch of the log, the record lines counted by their
/// event field.
class FieldTable {
 public:
  FieldTable() {
    for (std::uint64_t& f : field_) f = Free;
    field_[ShortSlot] = Short;
  }

  /// Counts one more line of `length` characters from `chars` (LookBytes
  /// readable): a record line by its event field, a shorter line in a slot
  /// of its own, so that neither takes a branch that depends on the line.
  /// False (and nothing counted) when the table holds as many kinds as it
  /// may.
  bool add(const unsigned char* chars, std::size_t length) {
    const bool record = length >= RecordLength;
    const std::uint64_t field = event_field(chars);
    const std::uint64_t key = record ? field : Short;
    const std::size_t i = record ? home(field) : ShortSlot;
    if (field_[i] == key) {  // nearly always: a field seen before, in its home slot
      ++lines_[i];
      return true;
    }
    return add_new(field);
  }

  /// Adds to `total` what `count_lines` counts for the record lines of the
  /// table: for each kind, what it counts in one record line of
  /// RecordLength characters with that event field (the rest blank), times
  /// the lines of that kind. Then the table is empty.
  template <typename Counts, typename CountLines>
  void move_counts_to(Counts& total, CountLines& count_lines) {
    unsigned char line[RecordLength + 1];
    std::memset(line, ' ', RecordLength);
    line[RecordLength] = Lf;
    static DosTextReader one;  // one line at a time, in this process
    for (std::size_t k = 0; k < kinds_; ++k) {
      const std::size_t i = used_[k];
      std::memcpy(line + EventOffset, &field_[i], EventLength);
      one.attach_memory(line, sizeof line);
      add_times(total, count_lines(one), lines_[i]);
      field_[i] = Free;
      lines_[i] = 0;
    }
    kinds_ = 0;
    lines_[ShortSlot] = 0;  // short lines count nothing
  }

 private:
  // A field's home slot; it stands there or within MostProbes slots after
  // it (nothing is taken out but all at once, so it is found there).
  static std::size_t home(std::uint64_t field) { return (field * 0x9E3779B97F4A7C15) >> (64 - SlotBits); }

  bool add_new(std::uint64_t field) {
    std::size_t i = home(field);
    for (std::size_t probe = 0; probe < MostProbes; ++probe, i = (i + 1) & (Slots - 1)) {
      if (field_[i] == field) {
        ++lines_[i];
        return true;
      }
      if (field_[i] == Free) {
        if (kinds_ == Most) return false;
        field_[i] = field;
        lines_[i] = 1;
        used_[kinds_++] = static_cast<std::uint16_t>(i);
        return true;
      }
    }
    return false;
  }

  // total += one, `times` times, by doubling (Counts needs only +=).
  template <typename Counts>
  static void add_times(Counts& total, Counts one, std::uint64_t times) {
    for (; times != 0; times >>= 1) {
      if (times & 1) total += one;
      const Counts twice = one;
      one += twice;
    }
  }

  static constexpr std::size_t SlotBits = 10, Slots = std::size_t{1} << SlotBits, Most = Slots * 3 / 4;
  static constexpr std::size_t MostProbes = 16;
  // Keys no event field has (its top byte is always zero): a free slot,
  // and the short lines' slot, one past the others.
  static constexpr std::uint64_t Free = ~std::uint64_t{0}, Short = ~std::uint64_t{1};
  static constexpr std::size_t ShortSlot = Slots;
  std::uint64_t field_[Slots + 1];
  std::uint64_t lines_[Slots + 1] = {};
  std::uint16_t used_[Most];  // the slots in use
  std::size_t kinds_ = 0;
};

/// One part's tally: its record lines counted by event field, and what
/// count_lines counts for each field, times its lines. A part with more
/// kinds of events than the table holds is read on by count_lines itself.
template <typename CountLines>
auto tally_part(DosTextReader& part, CountLines& count_lines) {
  using Counts = decltype(count_lines(part));
  static FieldTable table;  // empty between parts; one part at a time in this process
  Counts total{};
  bool full = false;
  part.for_each_line([&](const unsigned char* chars, std::size_t length) {
    if (table.add(chars, length)) return true;
    table.move_counts_to(total, count_lines);
    table.add(chars, length);
    full = true;
    return false;
  });
  table.move_counts_to(total, count_lines);
  if (full) total += count_lines(part);
  return total;
}

}  // namespace parts_detail

/// What `count_lines` (a line loop that reads a reader to its end and
/// returns its counts) gives for the whole data of `fp`, faster: data of
/// less than plan.min_part_bytes, or not in a regular file or memory, is
/// read by count_lines itself; larger data is read in parts, and in each
/// part the lines of at least RecordLength characters are counted by their
/// event field, and count_lines is asked what one such line counts, once a
/// field. This holds because a line's counts follow from its length and its
/// event field alone (log_record.h).
template <typename CountLines>
auto tally_records(DosTextReader& fp, CountLines count_lines, const PartPlan& plan = PartPlan{}) {
  const DosTextReader::Extent data = fp.extent();
  if (!data.known || data.size < plan.min_part_bytes) return count_lines(fp);
  return read_in_parts(
      fp, [&count_lines](DosTextReader& part) { return parts_detail::tally_part(part, count_lines); }, plan);
}

}  // namespace dos
