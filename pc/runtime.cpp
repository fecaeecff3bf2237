// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime.h"

#include <cassert>
#include <optional>

namespace pc {

// Forwards a program's port, interrupt and keyboard calls to the one machine bound here, which
// Runtime's constructor sets and its destructor clears. Between key reads it also holds the second
// half of an extended key.
Machine* runtime_detail::bound = nullptr;

namespace {

using runtime_detail::bound;
using runtime_detail::machine;
// The scan code a ReadKey() of an extended key leaves for the next call.
std::optional<char> pending_scan_code;

}  // namespace

Runtime::Runtime(Machine& machine) {
  assert(!bound && "one Runtime at a time");
  bound = &machine;
  // Otherwise a scan code left unread under an earlier machine would be this one's first key.
  pending_scan_code.reset();
}

Runtime::~Runtime() { bound = nullptr; }

int run_program(Host& host, int (*program)()) {
  Machine machine(host);
  // Declared after the machine, so the binding is dropped before the machine is destroyed.
  Runtime runtime(machine);
  int status = program();
  host.exit();
  return status;
}

void PortOut(std::uint16_t port, std::uint8_t value) { machine().out(port, value); }
std::uint8_t PortIn(std::uint16_t port) { return machine().in(port); }
void Intr(std::uint8_t number, Registers& r) { machine().interrupt(number, r); }

bool KeyPressed() {
  // The BIOS has already given up this keystroke, so its own key test would miss the half still
  // owed.
  if (pending_scan_code) return true;
  Registers r;
  r.set_ah(Machine::KeyTestService);
  machine().interrupt(Machine::KeyboardInterrupt, r);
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
  machine().interrupt(Machine::KeyboardInterrupt, r);
  // Tested before the AL check: Ctrl+Break is 0000h, whose zero AL would otherwise pass for an
  // extended key.
  if (r.ax == KeyboardBuffer::BreakKeystroke) machine().exit(BreakExitStatus);
  // With AX = 4800h this call returns 0 and the next returns 48h, without a BIOS call.
  if (r.al() == 0) pending_scan_code = char(r.ah());
  return char(r.al());
}

}  // namespace pc
