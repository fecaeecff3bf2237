// SPDX-License-Identifier: GPL-2.0-or-later
// The run-time support a program on the emulated PC is written against:
// port, memory and interrupt access, and the console and keyboard layer
// (key test, key read, Ctrl+Break), as a DOS compiler's run-time gave them.
//
// A Runtime object binds the calls to one machine for its lifetime; the
// calls are valid only while one is alive.
//
// Ctrl+Break: the keyboard BIOS leaves the keystroke 0000h. KeyPressed()
// reports it like any keystroke; ReadKey() reading it ends the program at
// once with exit code 255.
#pragma once

#include <cassert>
#include <cstdint>

#include "machine.h"

namespace pc {

inline constexpr int BreakExitStatus = 255;

class Runtime {
 public:
  explicit Runtime(Machine& machine);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
};

/// Runs `program` on a new machine driven by `host`: binds the calls below
/// to it, tells the host when the program returns (Host::exit) and gives
/// back the program's exit status. Ctrl+Break ends the process from within
/// the key read, after telling the host the same way.
int run_program(Host& host, int (*program)());

namespace runtime_detail {
extern Machine* bound;  // the machine of the live Runtime
inline Machine& machine() {
  assert(bound && "no Runtime is alive");
  return *bound;
}
}  // namespace runtime_detail

/// Writes `value` to I/O port `port`.
void PortOut(std::uint16_t port, std::uint8_t value);
/// Reads I/O port `port`.
std::uint8_t PortIn(std::uint16_t port);
/// The byte at segment:offset. (Inline, as MemWrite: a program moves
/// screen bytes one by one, and with the segment known where it is called
/// each access comes down to a load or a store.)
inline std::uint8_t MemRead(std::uint16_t segment, std::uint16_t offset) {
  return runtime_detail::machine().peek(segment, offset);
}
/// Stores `value` at segment:offset.
inline void MemWrite(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  runtime_detail::machine().poke(segment, offset, value);
}

/// Calls software interrupt `number` with the registers `r`.
void Intr(std::uint8_t number, Registers& r);
/// The key test: true while a keystroke waits (BIOS service 01h).
bool KeyPressed();
/// The key read: waits for a keystroke, removes it and returns its
/// character code; a key with an extended code gives 0 and, at the next
/// call, its scan code (BIOS service 00h). Ctrl+Break ends the program
/// with exit code 255.
char ReadKey();

}  // namespace pc
