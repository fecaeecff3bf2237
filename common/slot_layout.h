// SPDX-License-Identifier: GPL-2.0-or-later
// The path slots of the quorvane executable: the one contract between
// quorvane, which reads them as its own initialised strings, and quorvcfg,
// which overwrites them in the executable file.
//
//   slot          file offset      default path
//   log           8917 (0x22D5)    c:\zyb\logs\log
//   report        9008 (0x2330)    c:\zyb\textfile\quorvane.ans
//   header        9073 (0x2371)    c:\zyb\textfile\darodida.ans
//
// Each slot is 41 bytes: a path of at most 40 characters, then a NUL;
// byte 40 is always NUL. Readers take the text up to the first NUL. A slot
// has no length field, marker or checksum: the offset alone identifies it.
//
// The build also places a signature, "Quorvane path slots" and its NUL, in
// the gap after the log slot (8958 to 8977): outside every slot, so the slot
// layout is untouched, and inside the span from the log slot's start to the
// header slot's end (8917 to 9113, 197 bytes), which quorvcfg reads, checks
// and writes back in one piece.
#pragma once

#include <array>
#include <cstddef>

namespace slots {

inline constexpr std::size_t SlotWidth = 41;
inline constexpr std::size_t MaxPathLength = SlotWidth - 1;

inline constexpr long LogSlotOffset = 8917;
inline constexpr long ReportSlotOffset = 9008;
inline constexpr long HeaderSlotOffset = 9073;
/// The three slots' offsets, in the order they lie in the file.
inline constexpr long SlotOffsets[] = {LogSlotOffset, ReportSlotOffset, HeaderSlotOffset};
/// The end of the last slot: a quorvane executable is at least this long.
inline constexpr long SlotsEnd = HeaderSlotOffset + static_cast<long>(SlotWidth);

/// The signature of a quorvane executable, NUL included, at its offset.
inline constexpr char Signature[] = "Quorvane path slots";
inline constexpr long SignatureOffset = LogSlotOffset + static_cast<long>(SlotWidth);
static_assert(SignatureOffset + static_cast<long>(sizeof Signature) <= ReportSlotOffset,
              "the signature lies in the gap between the log and report slots");

/// The span of the file that holds the three slots, the signature and the
/// gaps between them.
inline constexpr long SpanOffset = LogSlotOffset;
inline constexpr std::size_t SpanLength = static_cast<std::size_t>(SlotsEnd - SpanOffset);
// Within one 4 KiB page of the file, the span is copied in one piece by a
// single write: a kill cannot cut it between two of its bytes.
static_assert(SpanOffset / 4096 == (SlotsEnd - 1) / 4096, "the span lies within one page");

inline constexpr char LogDefault[] = "c:\\zyb\\logs\\log";
inline constexpr char ReportDefault[] = "c:\\zyb\\textfile\\quorvane.ans";
inline constexpr char HeaderDefault[] = "c:\\zyb\\textfile\\darodida.ans";

/// The 41 bytes of a slot holding `path`: its characters, then NULs.
using SlotImage = std::array<char, SlotWidth>;
template <std::size_t N>
constexpr SlotImage slot_image(const char (&path)[N]) {
  static_assert(N <= SlotWidth, "a slot holds at most 40 characters and its NUL");
  SlotImage image{};
  for (std::size_t k = 0; k + 1 < N; ++k) image[k] = path[k];
  return image;
}

}  // namespace slots
