// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime.h"

#include <cassert>
#include <optional>

namespace pc {

namespace {

Machine* bound = nullptr;
// The scan code a ReadKey() of an extended key leaves for the next call.
std::optional<char> pending_scan_code;

Machine& M() {
  assert(bound && "no Runtime is alive");
  return *bound;
}

}  // namespace

Runtime::Runtime(Machine& machine) {
  assert(!bound && "one Runtime at a time");
  bound = &machine;
  pending_scan_code.reset();
}

Runtime::~Runtime() { bound = nullptr; }

int RunProgram(Host& host, int (*program)()) {
  Machine machine(host);
  Runtime runtime(machine);
  int status = program();
  host.Exit();
  return status;
}

void PortOut(std::uint16_t port, std::uint8_t value) { M().Out(port, value); }
std::uint8_t PortIn(std::uint16_t port) { return M().In(port); }
std::uint8_t MemRead(std::uint16_t segment, std::uint16_t offset) {
  return M().Peek(segment, offset);
}
void MemWrite(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  M().Poke(segment, offset, value);
}
void Intr(std::uint8_t number, Registers& r) { M().Interrupt(number, r); }

bool KeyPressed() {
  if (pending_scan_code) return true;
  Registers r;
  r.set_ah(Machine::KeyTestService);
  M().Interrupt(Machine::KeyboardInterrupt, r);
  return !r.zero_flag;
}

char ReadKey() {
  if (pending_scan_code) {
    char scan = *pending_scan_code;
    pending_scan_code.reset();
    return scan;
  }
  Registers r;
  r.set_ah(Machine::KeyReadService);
  M().Interrupt(Machine::KeyboardInterrupt, r);
  if (r.ax == KeyboardBuffer::BreakKeystroke) M().Exit(BreakExitStatus);
  if (r.al() == 0) pending_scan_code = char(r.ah());
  return char(r.al());
}

}  // namespace pc
