// SPDX-License-Identifier: GPL-2.0-or-later
// advert on the whole screen (or a development window), through SDL. Its
// command line (read as cli/command_line.h reads every program's):
//
//   advert [--message TEXT]
//
//   --message TEXT  the scroll band's message in place of the board's:
//                   printable ASCII, 1 to 255 characters
//   -h, --help      prints the usage and the options
//   --version       prints "advert (Quorvane) VERSION"
#include <cstdio>
#include <string>

#include "advert.h"
#include "command_line.h"
#include "runtime.h"
#include "sdl_host.h"

namespace {

enum : int { MessageOption };
const cli::OptionSpec Options[] = {{"message", true, MessageOption}};

const cli::Program AdvertProgram{
    "advert", "usage: advert [--message TEXT]",
    "Shows the board's VGA advert on the whole screen; any key ends it.\n"
    "  --message TEXT  the scroll band's message, 1 to 255 printable ASCII characters\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"};

}  // namespace

int main(int argc, char** argv) {
  cli::CommandLine line;
  std::string error;
  if (!cli::read_command_line(AdvertProgram, Options, argc, argv, line, error))
    return cli::usage_error(AdvertProgram, error);
  if (line.help) return cli::print_help(AdvertProgram);
  if (line.version) return cli::print_version(AdvertProgram);
  for (const cli::CommandLine::Given& o : line.options)
    if (o.id == MessageOption && !advert::SetMessage(o.value))
      return cli::usage_error(AdvertProgram, advert::MessageRule);
  if (auto host = pc::SdlHost::open("advert", error)) return pc::run_program(*host, advert::Advert);
  std::fprintf(stderr, "advert: %s\n", error.c_str());
  return 1;
}
