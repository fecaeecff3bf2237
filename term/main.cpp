// advert in the terminal it runs in.
#include <cstdio>
#include <string>

#include "advert.h"
#include "machine.h"
#include "runtime.h"
#include "terminal_host.h"

int main() {
  std::string error;
  auto host = pc::TerminalHost::Open(error);
  if (!host) {
    std::fprintf(stderr, "advert-term: %s\n", error.c_str());
    return 1;
  }
  pc::Machine machine(*host);
  pc::Runtime runtime(machine);
  int status = advert::Advert();
  host->Exit(status);
  return status;
}
