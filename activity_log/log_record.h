// SPDX-License-Identifier: GPL-2.0-or-later
// The shape of a record line of the board's activity log, which the log
// tally, its tests, its fuzzer and the benchmark's log maker stand on:
//
//   characters  1-21   date, time and node, as "12/22/26 09:14:03 01 "
//              22-26   the event field (the record words are quorvane's:
//                      RecordWords in stats/quorvane.h)
//              27-     the rest of the event
//
// A line of at least RecordLength characters is a record line; of it only
// the event field is examined. Characters are counted from 1, so character
// k is at offset k - 1 of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// The fewest characters a record line has.
inline constexpr std::size_t RecordLength = 33;
/// Offset of the event field (character 22) in a line, and its length.
inline constexpr std::size_t EventOffset = 21;
inline constexpr std::size_t EventLength = 5;

/// True when the event field of `line` holds `word` (EventLength
/// characters), byte for byte. The field is taken as its first and its last
/// four bytes (they overlap), two whole-number compares with no way out
/// halfway, so that a record test costs the same whatever the line holds.
inline bool has_event(const char* line, const char* word) {
  static_assert(EventLength >= 4 && EventLength <= 8, "the two four-byte halves cover the field");
  auto four = [](const char* at) {
    std::uint32_t n;
    std::memcpy(&n, at, 4);
    return n;
  };
  const char* field = line + EventOffset;
  const int head = four(field) == four(word), tail = four(field + EventLength - 4) == four(word + EventLength - 4);
  return head & tail;
}
