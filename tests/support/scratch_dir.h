// SPDX-License-Identifier: GPL-2.0-or-later
// Scratch directories for tests, and whole-file reads and writes.
#pragma once

#include <string>

namespace testing_support {

/// Who must be able to reach a scratch directory and what is in it.
enum class Reach {
  /// The test's own user: a directory under the temporary directory
  /// (TMPDIR), mode 0700.
  Owner,
  /// Any user, for a program the test runs as another user: a directory,
  /// mode 0755, under the first of TMPDIR, /tmp and /var/tmp that every
  /// user can search down to. reachable() tells whether there was one.
  AnyUser,
};

/// A fresh directory, removed with everything in it (permissions given
/// back first) when the object goes away.
class ScratchDir {
 public:
  explicit ScratchDir(Reach reach = Reach::Owner);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  /// False when Reach::AnyUser found no place that every user can reach:
  /// the directory is then the test's own, under TMPDIR.
  bool reachable() const { return reachable_; }

 private:
  std::string path_;
  bool reachable_ = true;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

}  // namespace testing_support
