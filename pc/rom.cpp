#include "rom.h"

#include <cstring>

namespace pc {

Rom::Rom() {
  std::memcpy(&bytes_[font_offset], RomFont8x8, font_bytes);
  static constexpr std::uint8_t reset_jump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  std::memcpy(&bytes_[reset_vector_offset], reset_jump, sizeof reset_jump);
  std::memcpy(&bytes_[date_offset], "01/10/84", 8);
  bytes_[model_offset] = model_byte;
}

}  // namespace pc
