// SPDX-License-Identifier: GPL-2.0-or-later
#include "same_file.h"

#include <sys/stat.h>

#include <filesystem>

namespace host_file {

namespace {

// What opening `name` for writing reaches: an existing file's device and
// inode, or else the path it would be created at.
struct Destination {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path created;
};

// A chain of links longer than the kernel follows (40) reaches nothing.
constexpr int MaxLinks = 40;

Destination destination_of(const std::string& name) {
  Destination d;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    d.exists = true;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    return d;
  }
  std::filesystem::path p = name;
  std::error_code ec;
  for (int links = 0; links < MaxLinks && std::filesystem::is_symlink(p, ec); ++links) {
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  std::filesystem::path dir = p.parent_path().empty() ? "." : p.parent_path();
  d.created = std::filesystem::weakly_canonical(dir, ec) / p.filename();
  return d;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const Destination x = destination_of(a), y = destination_of(b);
  if (x.exists != y.exists) return false;
  return x.exists ? x.device == y.device && x.inode == y.inode : x.created == y.created;
}

}  // namespace host_file
