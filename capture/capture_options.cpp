#include "capture_options.h"

#include <cstring>

namespace capture {

namespace {

bool ParseFrames(const std::string& text, int& frames) {
  if (text.empty() || text.size() > 7) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > MaxCaptureFrames) return false;
  frames = int(n);
  return true;
}

}  // namespace

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool has_value = false;
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      has_value = true;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    std::string* file = arg == "--dump" ? &options.dump
                        : arg == "--png" ? &options.png
                        : arg == "--gif" ? &options.gif
                                         : nullptr;
    if (!file && arg != "--frames") {
      error = "unknown option '" + std::string(argv[i]) + "'";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        error = "option '" + arg + "' needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (file) {
      if (value.empty()) {
        error = "option '" + arg + "' needs a file name";
        return false;
      }
      *file = value;
    } else if (!ParseFrames(value, options.frames)) {
      error = "--frames wants a whole number from 1 to 1000000, not '" + value + "'";
      return false;
    }
  }
  return true;
}

}  // namespace capture
