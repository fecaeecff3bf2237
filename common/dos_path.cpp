#include "dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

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
  struct stat sa, sb;
  if (stat(host_path(a, root).c_str(), &sa) != 0) return false;
  if (stat(host_path(b, root).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string host_path(std::string_view path, std::string_view root) {
  if (!is_dos_path(path)) return std::string(path);
  if (has_drive(path)) path.remove_prefix(2);

  std::string result;  // the host path built so far
  std::string dir;     // the directory to search in ("" is the current one)
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    result = root;
    if (result.empty() || result.back() != '/') result += '/';
    dir = result;
  }
  bool first = true;
  while (!path.empty()) {
    std::size_t cut = path.find_first_of("\\/");
    std::string_view part = path.substr(0, cut);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
    if (part.empty()) continue;
    std::string name(part);
    if (part != "." && part != "..") {
      std::string found = find_ignoring_case(dir, part);
      if (!found.empty()) name = found;
    }
    if (!first && !result.empty() && result.back() != '/') result += '/';
    result += name;
    first = false;
    dir = result;
  }
  if (result.empty()) result = ".";
  return result;
}

}  // namespace dos
