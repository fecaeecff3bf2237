// SPDX-License-Identifier: GPL-2.0-or-later
#include "scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Whether every user may search `dir` and each directory above it.
bool searchable_by_all(const std::filesystem::path& dir) {
  // The climb needs an absolute path, as a relative one has no root to end at.
  std::filesystem::path p = std::filesystem::absolute(dir);
  for (;;) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
    // Compared only after the checks above, so the root directory itself is tested as well.
    if (p == p.root_path()) return true;
    p = p.parent_path();
  }
}

std::string make_under(const std::filesystem::path& parent) {
  std::string tmpl = (parent / "quorvane-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in tmpl, so the returned string is the
  // real path.
  if (mkdtemp(tmpl.data()) == nullptr) return "";
  return tmpl;
}

}  // namespace

// For AnyUser the first parent that works wins. If none does, the directory is still made in the
// usual place, with reachable_ false to tell the caller.
ScratchDir::ScratchDir(Reach reach) {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  if (reach == Reach::AnyUser) {
    for (const std::filesystem::path& parent : {tmp, std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp")}) {
      if (!searchable_by_all(parent) || access(parent.c_str(), W_OK) != 0) continue;
      path_ = make_under(parent);
      // mkdtemp creates the directory with mode 0700, which would keep other users out.
      if (!path_.empty() && chmod(path_.c_str(), 0755) == 0) return;
    }
    reachable_ = false;
  }
  path_ = make_under(tmp);
  if (path_.empty()) throw std::runtime_error("mkdtemp failed under " + tmp.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give back permissions a test may have taken away, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a directory before entering it, so access is restored in time for the
    // next increment to descend. Symbolic links are skipped because chmod would follow them and
    // could change a directory outside the scratch one.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link with a missing target still counts as
  // existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace testing_support
