// SPDX-License-Identifier: GPL-2.0-or-later
#include "same_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"

namespace {

using testing_support::ScratchDir;
using testing_support::write_file;

// Runs same_file() over one table of name pairs, each with its expected answer, on real files and
// links made in a scratch directory.
TEST(SameFile, NamesThatReachOneFileHoweverSpelled) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  write_file(dir / "kept", "x");
  // Holds the same content as kept, so the pair that expects false shows that content plays no
  // part.
  write_file(dir / "other", "x");
  ASSERT_EQ(symlink("kept", (dir / "link").c_str()), 0);
  ASSERT_EQ(link((dir / "kept").c_str(), (dir / "hard").c_str()), 0);
  // The target is never made, so stat() fails on the link and destination_of() has to follow it by
  // hand to new.out.
  ASSERT_EQ(symlink("new.out", (dir / "dangling").c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {dir / "kept", dir / "kept", true},
      {dir / "kept", dir / "sub/../kept", true},
      {dir / "./kept", dir / "kept", true},
      {dir / "link", dir / "kept", true},  // a symbolic link
      {dir / "hard", dir / "kept", true},  // a hard link
      {"/dev/null", "/dev/../dev/null", true},
      {dir / "other", dir / "kept", false},
      // Files not yet made: where they would be created.
      {dir / "new.out", dir / "sub/../new.out", true},
      {dir / "dangling", dir / "new.out", true},
      {dir / "new.out", dir / "sub/new.out", false},
      {dir / "new.out", dir / "kept", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_file::same_file(c.a, c.b), c.same) << c.a << " | " << c.b;
    // Asked the other way round too, since the order of the names must not matter.
    EXPECT_EQ(host_file::same_file(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

}  // namespace
