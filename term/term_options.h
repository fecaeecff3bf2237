// The command line of advert-term:
//
//   advert-term [-h | --help | --version]
//
//   -h, --help   prints the usage and the options
//   --version    prints "advert-term (Quorvane) VERSION"
//
// Long options may be abbreviated while they stay unambiguous.
#pragma once

#include <string>

namespace term {

inline constexpr const char* TermUsage = "usage: advert-term [-h | --help | --version]";
inline constexpr const char* TermHelp =
    "Shows the board's VGA advert in this terminal; any key ends it, Ctrl+C with status 255.\n"
    "  -h, --help   this text\n"
    "  --version    the version\n";

struct TermOptions {
  bool help = false, version = false;
};

/// Reads the arguments; false with a one-line reason when they are wrong.
bool ParseTermOptions(int argc, const char* const* argv, TermOptions& options, std::string& error);

}  // namespace term
