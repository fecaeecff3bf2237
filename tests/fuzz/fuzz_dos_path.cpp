// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS path mapping, with its ".." steps and its case-insensitive
// lookups, on a drive whose root is a scratch directory:
//
//   every DOS path lands inside the DOS root: made absolute (a relative one
//   from the current directory, two directories below the root) and with
//   its "." and ".." steps taken as the kernel takes them, the mapped path
//   is the root or lies below it;
//   a path from the drive's root maps to the root, "/", and names only: no
//   ".", "..", or empty step is left in it.
//
// The scratch drive holds names in several letter cases and names made of
// dots, so that the lookups find real entries; it is removed at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos_path.h"
#include "fuzz_check.h"

namespace {

std::string root;  // the drive's root, with its links resolved
std::string here;  // the current directory, inside the root

void remove_drive() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void make_drive() {
  char tmpl[] = "/tmp/quorvane-fuzz-drive-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  char real[PATH_MAX];
  if (realpath(tmpl, real) == nullptr) std::abort();
  root = real;
  for (const char* dir : {"ZYB/Logs", "zyb2/textfile", "Dots../...", "a/B/c"})
    std::filesystem::create_directories(root + "/" + dir);
  for (const char* file : {"ZYB/Logs/LOG", "ZYB/log", "zyb2/textfile/Quorvane.ans", "Dots../x"})
    std::ofstream(root + "/" + file) << "x";
  here = root + "/ZYB/Logs";
  if (chdir(here.c_str()) != 0) std::abort();
  std::atexit(remove_drive);
}

// The steps of `path` between its slashes, empty ones included.
std::vector<std::string_view> steps_of(std::string_view path) {
  std::vector<std::string_view> steps;
  for (std::size_t cut; (cut = path.find('/')) != std::string_view::npos; path.remove_prefix(cut + 1))
    steps.push_back(path.substr(0, cut));
  steps.push_back(path);
  return steps;
}

// `path` (absolute) with its "." and ".." steps taken: ".." at "/" stays.
std::string normal(const std::string& path) {
  std::vector<std::string_view> kept;
  for (std::string_view step : steps_of(path)) {
    if (step == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!step.empty() && step != ".") {
      kept.push_back(step);
    }
  }
  std::string out;
  for (std::string_view step : kept) out += "/" + std::string(step);
  return out.empty() ? "/" : out;
}

bool inside_root(const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A slot's path ends at its first NUL.
  std::string_view path(reinterpret_cast<const char*>(data), size);
  path = path.substr(0, path.find('\0'));
  if (!dos::is_dos_path(path)) return 0;  // host paths are used as they are
  const std::string mapped = dos::host_path(path, root);
  const std::string absolute = mapped.size() > 0 && mapped[0] == '/' ? mapped : here + "/" + mapped;
  FUZZ_CHECK(inside_root(normal(absolute)), "\"%.*s\" maps to \"%s\", outside %s", static_cast<int>(path.size()),
             path.data(), mapped.c_str(), root.c_str());

  std::string_view after_drive = path;
  const bool has_drive = after_drive.size() >= 2 && after_drive[1] == ':' &&
                         ((after_drive[0] | 0x20) >= 'a' && (after_drive[0] | 0x20) <= 'z');
  if (has_drive) after_drive.remove_prefix(2);
  if (!after_drive.empty() && (after_drive[0] == '\\' || after_drive[0] == '/')) {
    FUZZ_CHECK(mapped.compare(0, root.size() + 1, root + "/") == 0, "\"%s\" does not start at the root",
               mapped.c_str());
    // The root itself maps to the root and "/", with nothing below it.
    const std::string below = mapped.substr(root.size() + 1);
    bool names_only = true;
    if (!below.empty())
      for (std::string_view step : steps_of(below))
        if (step.empty() || step == "." || step == "..") names_only = false;
    FUZZ_CHECK(names_only, "\"%.*s\" maps to \"%s\", which still has a step that is no name",
               static_cast<int>(path.size()), path.data(), mapped.c_str());
  }
  return 0;
}
