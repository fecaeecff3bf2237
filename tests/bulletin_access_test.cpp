// SPDX-License-Identifier: GPL-2.0-or-later
// The bulletin on a shared system, end to end: quorvane run by the board's
// job user or by root (setpriv), the bulletin then read by the BBS, another
// user, as the board reads it: through a group, an ACL, a directory's
// default ACL. Links in sticky directories, directories that refuse a
// rename, a full disk and many runs at once. Run by root (the users are ids
// no account holds, made up for the test); skipped otherwise.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_copy.h"
#include "report.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "worked_example.h"

using namespace testing_support;

namespace {

const std::string Setpriv = "/usr/bin/setpriv";

unsigned free_id(unsigned from, bool group) {
  for (unsigned id = from;; ++id)
    if (group ? getgrgid(id) == nullptr : getpwuid(id) == nullptr) return id;
}

struct User {
  unsigned uid, gid;
  std::vector<unsigned> groups;
};
// The board's job user (a member of the board's group), the BBS (a member
// too, or not), and root.
const unsigned Board = free_id(62000, true);
const User Job{free_id(62000, false), free_id(Board + 1, true), {Board}};
const User BbsInBoard{free_id(Job.uid + 1, false), free_id(Job.gid + 1, true), {Board}};
const User BbsAlone{BbsInBoard.uid, BbsInBoard.gid, {}};
const User Root{0, 0, {}};

// `command` through /bin/sh as `user`, in `cwd`.
RunResult run_as(const User& user, const std::string& command, const std::string& cwd) {
  if (user.uid == 0) return run_shell(command, {.cwd = cwd});
  std::string groups;
  for (unsigned g : user.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
  std::vector<std::string> args = {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid)};
  args.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
  args.insert(args.end(), {"--", "/bin/sh", "-c", command});
  return run(Setpriv, args, RunOptions{.cwd = cwd});
}

const std::string RunQuorvane = std::string("exec ./quorvane ") + worked_example::WantedPosts + " " +
                                worked_example::WantedUploads;

class BulletinAccess : public ::testing::Test, protected QuorvaneScratch {
 protected:
  BulletinAccess() : QuorvaneScratch(Reach::AnyUser) {}
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run quorvane and the BBS as other users";
    if (!dir.reachable()) GTEST_SKIP() << "no temporary directory that every user can reach";
    if (access(Setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << Setpriv;
    write_file(log, worked_example::Log);
    write_file(header, worked_example::Header);
  }
  // The board's directory b/, owned by root and `gid`, mode `mode`.
  std::string board_dir(unsigned gid, mode_t mode) {
    const std::string b = dir / "b";
    EXPECT_EQ(mkdir(b.c_str(), 0700), 0);
    EXPECT_EQ(chown(b.c_str(), 0, gid), 0);
    EXPECT_EQ(chmod(b.c_str(), mode), 0);
    return b;
  }
  // The temporary reports anywhere in the scratch directory.
  std::string temporary_files() const {
    std::string names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".quorvane.ans.", 0) == 0) names += e.path().filename().string() + " ";
    return names;
  }
};

// Run by the job user or root, the BBS reads the whole new bulletin after
// it as before: the owner, group, mode and ACL of yesterday's kept (or, for
// a new one, what the directory gives a new file), whatever the directory
// lets the job do.
TEST_F(BulletinAccess, TheBbsReadsTheNewBulletin) {
  const std::string bbs = std::to_string(BbsAlone.uid);
  const struct {
    const char* what;
    User job, reader;
    unsigned dir_gid;
    mode_t dir_mode;
    bool append_only;
    unsigned old_uid, old_gid;  // yesterday's bulletin; none when old_mode is 0
    mode_t old_mode;
    std::string acl;  // setfacl -m on the bulletin, or -d -m on b/ when there is none
    const char* umask;
    unsigned uid, gid;  // the bulletin's owner and group afterwards
  } cases[] = {
      {"root:board 0660, run by a member: the group kept", Job, BbsInBoard, Board, 0775, false, 0, Board, 0660, "",
       "022", Job.uid, Board},
      {"another user's bulletin: written in place", Job, BbsInBoard, Board, 0775, false, BbsInBoard.uid, Board,
       0660, "", "022", BbsInBoard.uid, Board},
      {"read through an ACL, run by root", Root, BbsAlone, 0, 0755, false, Job.uid, Job.gid, 0640,
       "u:" + bbs + ":r", "022", Job.uid, Job.gid},
      {"read through an ACL, run by its owner", Job, BbsAlone, 0, 0777, false, Job.uid, Job.gid, 0600,
       "u:" + bbs + ":r", "022", Job.uid, Job.gid},
      {"a new bulletin: the directory's default ACL, umask 077", Job, BbsAlone, 0, 0777, false, 0, 0, 0,
       "u:" + bbs + ":r", "077", Job.uid, Job.gid},
      {"sticky directory, another user's bulletin: in place", Job, BbsInBoard, 0, 01777, false, BbsInBoard.uid,
       Board, 0664, "", "022", BbsInBoard.uid, Board},
      {"append-only directory", Root, BbsInBoard, Board, 0755, true, 0, Board, 0640, "", "022", 0, Board},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string b = board_dir(c.dir_gid, c.dir_mode), bulletin = b + "/report.ans";
    if (c.old_mode != 0) {
      write_file(bulletin, "yesterday's bulletin");
      ASSERT_EQ(chown(bulletin.c_str(), c.old_uid, c.old_gid), 0);
      ASSERT_EQ(chmod(bulletin.c_str(), c.old_mode), 0);
    }
    if (!c.acl.empty()) {
      const std::string how = c.old_mode != 0 ? "-m " + c.acl + " b/report.ans" : "-d -m " + c.acl + " b";
      ASSERT_EQ(run_shell("setfacl " + how, {.cwd = dir.path()}).status, 0) << "setfacl";
    }
    bool appending = c.append_only && run_shell("chattr +a b", {.cwd = dir.path()}).status == 0;
    if (c.append_only && !appending) {
      ADD_FAILURE() << "chattr +a refused here; case not run";
      std::filesystem::remove_all(b);
      continue;
    }
    struct stat before{};
    stat(bulletin.c_str(), &before);  // the mode with the ACL's mask in it
    configure(log, bulletin, header);
    RunResult r = run_as(c.job, std::string("umask ") + c.umask + "; " + RunQuorvane, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, worked_example::Summary);
    RunResult read = run_as(c.reader, "cat b/report.ans", dir.path());
    EXPECT_EQ(read.status, 0) << "the BBS cannot read the bulletin: " << read.err;
    EXPECT_EQ(read.out, worked_example::Report);
    struct stat st;
    ASSERT_EQ(stat(bulletin.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    if (c.old_mode != 0) {
      EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
    }
    EXPECT_EQ(temporary_files(), "");
    if (appending) {
      ASSERT_EQ(run_shell("chattr -a b", {.cwd = dir.path()}).status, 0);
    }
    std::filesystem::remove_all(b);
  }
}

// The report slot naming a link in a sticky, world-writable directory that
// points at a file elsewhere ("any file on the system"): followed when, and
// only when, the kernel follows the link for the user who runs quorvane (what
// `cat` through the link gives that user, under whatever
// fs.protected_symlinks is set to); else refused with a message and status
// 1, the file it points at untouched.
TEST_F(BulletinAccess, LinksInStickyDirectoriesAsTheKernelFollowsThem) {
  const struct {
    const char* what;
    User job;
    unsigned link_owner;
  } cases[] = {
      {"root, another user's link", Root, BbsAlone.uid},
      {"the job user, another user's link", Job, BbsAlone.uid},
      {"root, a link of the directory's owner", Root, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tmp = dir / "tmp", etc = dir / "etc", victim = etc + "/passwd";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
    ASSERT_EQ(chown(etc.c_str(), c.job.uid, c.job.gid), 0);
    write_file(victim, "root:x:0:0::/root:/bin/sh\n");
    ASSERT_EQ(chown(victim.c_str(), c.job.uid, c.job.gid), 0);
    ASSERT_EQ(symlink("../etc/passwd", (tmp + "/report.ans").c_str()), 0);
    ASSERT_EQ(lchown((tmp + "/report.ans").c_str(), c.link_owner, c.link_owner), 0);

    const bool followed = run_as(c.job, "cat tmp/report.ans", dir.path()).status == 0;
    configure(log, tmp + "/report.ans", header);
    RunResult r = run_as(c.job, RunQuorvane, dir.path());
    EXPECT_EQ(r.status, followed ? 0 : 1);
    EXPECT_EQ(r.out, worked_example::Summary + (followed ? "" : "\r\nError Report link refused\r\n"));
    EXPECT_EQ(read_file(victim), followed ? worked_example::Report : "root:x:0:0::/root:/bin/sh\n");
    EXPECT_TRUE(std::filesystem::is_symlink(tmp + "/report.ans"));
    EXPECT_EQ(temporary_files(), "");
    std::filesystem::remove_all(tmp);
    std::filesystem::remove_all(etc);
  }
}

// A bulletin the job user can only rewrite in place (the directory refuses
// it new files): a header picture too large, found while composing, or a
// full disk, found before a byte is copied, leave yesterday's bulletin
// byte for byte. (A 64 KiB tmpfs holds the directory for the full disk.)
TEST_F(BulletinAccess, InPlaceNothingTouchesTheOldBulletinUntilTheNewIsWhole) {
  const std::string yesterday = "yesterday's bulletin, whole\r\n";
  write_file(dir / "large.ans", std::string(HeaderLimit, 'x') + "\r\n");
  write_file(dir / "big.ans", std::string(100000, 'b'));
  const struct {
    const char* what;
    std::string header;
    bool small_disk;
    std::string message;
  } cases[] = {
      {"header picture too large", dir / "large.ans", false, "\r\nError Header picture too large\r\n"},
      {"full disk", dir / "big.ans", true, "\r\nError Writing file\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string b = board_dir(0, 0755), bulletin = b + "/report.ans";
    if (c.small_disk && mount("tmpfs", b.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      ADD_FAILURE() << "cannot mount a tmpfs: " << std::strerror(errno) << "; case not run";
      std::filesystem::remove_all(b);
      continue;
    }
    write_file(bulletin, yesterday);
    ASSERT_EQ(chmod(bulletin.c_str(), 0666), 0);
    configure(log, bulletin, c.header);
    RunResult r = run_as(Job, RunQuorvane, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, worked_example::Summary + c.message);
    EXPECT_TRUE(read_file(bulletin) == yesterday) << "yesterday's bulletin changed";
    EXPECT_EQ(temporary_files(), "");
    if (c.small_disk) umount2(b.c_str(), MNT_DETACH);
    std::filesystem::remove_all(b);
  }
}

// Twenty runs at once, each with a 256 KiB header picture, while a caller
// reads the bulletin over and over: every read gives yesterday's bulletin
// or the new one whole, and no temporary file is left.
TEST_F(BulletinAccess, TwentyRunsAtOnceReadersSeeAWholeBulletin) {
  const std::string picture(256 * 1024, 'p');
  write_file(header, picture);
  const std::string today = worked_example::expected_report(picture, worked_example::LogCounts, 1, 5);
  const std::string yesterday = "yesterday's bulletin, whole\r\n";
  write_file(report, yesterday);
  configure(log, report, header);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string now = read_file(report);
      if (now != yesterday && now != today) ++torn;
      ++reads;
    }
  });
  std::vector<Running> runs;
  for (int i = 0; i < 20; ++i)
    runs.push_back(start(exe, {worked_example::WantedPosts, worked_example::WantedUploads}, {.cwd = dir.path()}));
  for (auto& running : runs) {
    RunResult r = finish(running);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(read_file(report) == today);
  EXPECT_EQ(temporary_files(), "");
}

}  // namespace
