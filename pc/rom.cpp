// SPDX-License-Identifier: GPL-2.0-or-later
#include "rom.h"

#include <cstring>

namespace pc {

// Fills the ROM image once, at construction; the date is copied without its terminating zero, and
// bytes not written stay zero.
Rom::Rom() {
  std::memcpy(&bytes_[FontOffset], RomFont8x8, FontBytes);
  static constexpr std::uint8_t ResetJump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  std::memcpy(&bytes_[ResetVectorOffset], ResetJump, sizeof ResetJump);
  std::memcpy(&bytes_[DateOffset], "01/10/84", 8);
  bytes_[ModelOffset] = ModelByte;
}

}  // namespace pc
