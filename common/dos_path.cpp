// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "same_file.h"

#ifndef QUORVANE_DOS_ROOT
#define QUORVANE_DOS_ROOT "/"
#endif

namespace dos {

const char* const dos_root = QUORVANE_DOS_ROOT;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// How many directories the current directory lies below `root`: how far a
// relative DOS path may climb before it stands at its drive's root. 0 when
// the current directory is not inside `root`.
std::size_t depth_below(std::string_view root) {
  char here[PATH_MAX], top[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr || realpath(std::string(root).c_str(), top) == nullptr) return 0;
  std::string_view inside = here, base = top;
  if (base == "/") base = "";
  if (inside.substr(0, base.size()) != base || (inside.size() > base.size() && inside[base.size()] != '/'))
    return 0;
  inside.remove_prefix(base.size());
  std::size_t depth = 0;
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (inside[i] == '/' && i + 1 < inside.size()) ++depth;
  return depth;
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

bool is_dos_path(std::string_view path) {
  return has_drive(path) || path.find('\\') != std::string_view::npos;
}

std::string find_ignoring_case(const std::string& dir, std::string_view name) {
  const std::string base = dir.empty() ? "." : dir;
  if (exists(base + "/" + std::string(name))) return std::string(name);
  std::string best;
  if (DIR* d = opendir(base.c_str())) {
    while (const dirent* e = readdir(d)) {
      std::string_view entry = e->d_name;
      if (same_ignoring_case(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    closedir(d);
  }
  return best;
}

bool same_file(std::string_view a, std::string_view b, std::string_view root) {
  return host_file::same_file(host_path(a, root), host_path(b, root));
}

std::string host_path(std::string_view path, std::string_view root) {
  if (!is_dos_path(path)) return std::string(path);
  if (has_drive(path)) path.remove_prefix(2);

  // The path as a drive's directories from where it starts: a rooted path
  // from the drive's root, else from the current directory, which may be
  // left upwards only as far as the drive's root (`climbs` ".." so far).
  const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::string start;
  if (rooted) {
    start = root;
    if (start.empty() || start.back() != '/') start += '/';
  }
  const std::size_t climbable = rooted ? 0 : depth_below(root);
  std::size_t climbs = 0;
  std::vector<std::string> names;
  auto joined = [&] {
    std::string result = start;
    for (std::size_t i = 0; i < climbs; ++i) result += "../";
    for (const std::string& name : names) result += name + "/";
    if (result.size() > start.size()) result.pop_back();  // the last name's "/"
    return result;
  };
  while (!path.empty()) {
    std::size_t cut = path.find_first_of("\\/");
    std::string_view part = path.substr(0, cut);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // As DOS has it: ".." at the drive's root stays there.
      if (!names.empty())
        names.pop_back();
      else if (climbs < climbable)
        ++climbs;
      continue;
    }
    std::string found = find_ignoring_case(joined(), part);
    names.push_back(found.empty() ? std::string(part) : found);
  }
  std::string result = joined();
  return result.empty() ? "." : result;
}

}  // namespace dos
