// SPDX-License-Identifier: GPL-2.0-or-later
#include "vga_dac.h"

namespace pc {

// Returns a reference so that write_data can store through it; a step other than 0 or 1 selects
// blue.
std::uint8_t& VgaDac::component(Color& c, int step) {
  return step == 0 ? c.red : step == 1 ? c.green : c.blue;
}

void VgaDac::write_data(std::uint8_t value) {
  component(palette_[write_index_], write_step_) = value & 0x3F;
  if (++write_step_ == 3) {
    write_step_ = 0;
    ++write_index_;  // 8 bits: 255 wraps to 0
  }
}

// Keeps its own index and step, so a read between writes leaves a half-written triplet's position
// alone.
std::uint8_t VgaDac::read_data() {
  std::uint8_t value = component(palette_[read_index_], read_step_);
  if (++read_step_ == 3) {
    read_step_ = 0;
    ++read_index_;
  }
  return value;
}

}  // namespace pc
