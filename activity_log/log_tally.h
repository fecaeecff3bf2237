// SPDX-License-Identifier: GPL-2.0-or-later
// The fast tally of the board's activity log: what the program's line loop
// counts over a whole log, without storing a line.
//
// A line's counts follow from its length and its event field alone
// (log_record.h). So tally_records reads the log with the reader's fast
// line loop (plain_lines in line_scan.h, over the windows the DOS text
// reader hands out), counts the record lines by their event field in a
// table, and asks the program's own line loop, once a field, what one such
// line counts. A large log file is read so in parts, each in a process of
// its own (dos_text_parts.h). Lines that are not plain CR LF or LF text (a
// stray carriage return, a 0x1A), and those that cross the end of the
// reader's buffer, are read through read_line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos_text.h"
#include "dos_text_parts.h"
#include "line_scan.h"
#include "log_record.h"

namespace activity_log {

namespace tally_detail {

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
/// The bytes of a line handed to FieldTable::add that must be readable.
inline constexpr std::size_t LookBytes = 64;

class FieldTable {
 public:
  FieldTable() {
    for (std::uint64_t& f : field_) f = Free;
    field_[ShortSlot] = Short;
  }

  /// Counts one more line of `length` characters from `chars` (at least
  /// EventOffset + 8 bytes readable): a record line by its event field, a shorter line in a slot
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
    line[RecordLength] = dos::Lf;
    static dos::DosTextReader one;  // one line at a time, in this process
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
auto tally_part(dos::DosTextReader& part, CountLines& count_lines) {
  using Counts = decltype(count_lines(part));
  static FieldTable table;  // empty between parts; one part at a time in this process
  Counts total{};
  bool full = false;
  // A table full of kinds: its counts are taken, the line counted afresh,
  // and the rest of the part read by count_lines (out of the line loop).
  auto overflow = [&](const unsigned char* chars, std::size_t length) __attribute__((noinline)) {
    table.move_counts_to(total, count_lines);
    table.add(chars, length);
    full = true;
    return false;
  };
  auto each = [&](const unsigned char* chars, std::size_t length) {
    if (table.add(chars, length)) [[likely]] return true;
    return overflow(chars, length);
  };
  for (;;) {
    const dos::DosTextReader::Window w = part.window();
    if (w.size == 0) break;
    // CR LF text, else LF text; else (or for a line the window cuts) one
    // line the general way.
    std::size_t used = dos::plain_lines(w.bytes, w.size, 1, each, true);
    if (used == 0 && !full) used = dos::plain_lines(w.bytes, w.size, 0, each, true);
    part.take(used);
    if (full) break;
    if (used == 0) {
      unsigned char line[LookBytes + 8];
      bool at_end = false;
      const std::size_t length = part.read_line(reinterpret_cast<char*>(line), LookBytes, at_end);
      if (!each(line, length) || at_end) break;
    }
  }
  table.move_counts_to(total, count_lines);
  if (full) total += count_lines(part);
  return total;
}

}  // namespace tally_detail

/// What `count_lines` (a line loop that reads a reader to its end and
/// returns its counts) gives for the whole data of `fp`, faster: data of
/// less than plan.min_part_bytes, or not in a regular file or memory, is
/// read by count_lines itself; larger data is read in parts, and in each
/// part the lines of at least RecordLength characters are counted by their
/// event field, and count_lines is asked what one such line counts, once a
/// field.
template <typename CountLines>
auto tally_records(dos::DosTextReader& fp, CountLines count_lines, const dos::PartPlan& plan = dos::PartPlan{}) {
  const dos::DataExtent data = dos::data_extent(fp);
  if (!data.known || data.size < plan.min_part_bytes) return count_lines(fp);
  return dos::read_in_parts(
      fp, [&count_lines](dos::DosTextReader& part) { return tally_detail::tally_part(part, count_lines); }, plan);
}

}  // namespace activity_log
