// SPDX-License-Identifier: GPL-2.0-or-later
// The bulletin on a shared system, end to end: quorvane run by the board's
// job user or by root (setpriv), the bulletin then read by the BBS, another
// user, as the board reads it: through a group, an ACL, a directory's
// default ACL. Links in sticky directories, directories that refuse a
// rename, a full disk and many runs at once. Run by root (the users are ids
// no account holds, made up for the test); skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_copy.h"
#include "report.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "traced_run.h"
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

// A small file system in an image file, loop-mounted at `at` (made with
// mke2fs `options`), or a tmpfs when `options` is empty; false where this
// system does not permit the mount.
bool mount_small(const std::string& at, const std::string& image, const std::string& options) {
  if (options.empty()) return mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  return run_shell("truncate -s 4M " + image + " && mke2fs -q -F -b 1024 " + options + " " + image +
                   " && mount -o loop " + image + " " + at)
             .status == 0;
}

// Fills the file system of directory `b` up, then frees `room` KiB.
void fill_up(const std::string& b, int room) {
  run_shell("dd if=/dev/zero of=" + b + "/fill bs=1k 2>/dev/null; sync; truncate -s -" + std::to_string(room) +
            "k " + b + "/fill; sync");
}

// A bulletin that can only be rewritten in place (the directory refuses the
// job user new files, or it has a second hard link): a header picture too
// large, found while composing, a full disk with room reserved first
// (tmpfs), a full disk without fallocate (ext2, ext4 without extents: the
// copy fails part way and yesterday's is put back), a file size limit:
// yesterday's bulletin byte for byte, and nothing left beside it.
TEST_F(BulletinAccess, InPlaceNothingTouchesTheOldBulletinUntilTheNewIsWhole) {
  const std::string yesterday = "yesterday's bulletin, whole\r\n";
  write_file(dir / "large.ans", std::string(HeaderLimit, 'x') + "\r\n");
  write_file(dir / "big.ans", std::string(100000, 'b'));
  const std::string big = dir / "big.ans";
  const std::string limited = "exec prlimit --fsize=65536 ./quorvane " + std::string(worked_example::WantedPosts) +
                              " " + worked_example::WantedUploads;
  const struct {
    const char* what;
    std::string header;
    const char* file_system;  // mke2fs options; "" a tmpfs; nullptr none of its own
    bool second_link;         // run by root, else by the job user
    std::string shell;
    std::string message;
  } cases[] = {
      {"header picture too large", dir / "large.ans", nullptr, false, RunQuorvane,
       "\r\nError Header picture too large\r\n"},
      {"full disk, tmpfs", big, "", false, RunQuorvane, "\r\nError Writing file\r\n"},
      {"full disk, ext2, second link", big, "-t ext2", true, RunQuorvane, "\r\nError Writing file\r\n"},
      {"full disk, ext2, job user", big, "-t ext2", false, RunQuorvane, "\r\nError Writing file\r\n"},
      {"full disk, ext4 without extents, second link", big, "-t ext4 -O ^extent,^64bit", true, RunQuorvane,
       "\r\nError Writing file\r\n"},
      {"file size limit, second link", big, nullptr, true, limited, "\r\nError Writing file\r\n"},
      {"file size limit, job user", big, nullptr, false, limited, "\r\nError Writing file\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string b = board_dir(0, 0755), bulletin = b + "/report.ans";
    if (c.file_system && !mount_small(b, dir / "disk.img", c.file_system)) {
      std::filesystem::remove_all(b);
      GTEST_SKIP() << "cannot mount a small file system here (" << c.what << ")";
    }
    write_file(bulletin, yesterday);
    ASSERT_EQ(chmod(bulletin.c_str(), 0666), 0);
    if (c.second_link) {
      ASSERT_EQ(link(bulletin.c_str(), (b + "/second.ans").c_str()), 0);
    }
    if (c.file_system && c.file_system[0] != '\0') fill_up(b, 20);
    configure(log, bulletin, c.header);
    RunResult r = run_as(c.second_link ? Root : Job, c.shell, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, worked_example::Summary + c.message);
    EXPECT_TRUE(read_file(bulletin) == yesterday) << "yesterday's bulletin changed";
    if (c.second_link) {
      EXPECT_TRUE(read_file(b + "/second.ans") == yesterday) << "the second name changed";
    }
    EXPECT_EQ(temporary_files(), "");
    if (c.file_system) umount2(b.c_str(), MNT_DETACH);
    std::filesystem::remove_all(b);
    std::filesystem::remove(dir / "disk.img");
  }
}

// Where each way of putting the bulletin in place leaves things, at the
// instants a run can be killed: the first write to the bulletin itself,
// as it starts and once it has returned (today's head then lies over
// yesterday's tail), by root with a second hard link (the copy of
// yesterday's kept beside the bulletin) and by a user the directory refuses
// new files (the copy kept in that user's state directory). After `sync`,
// the next run, even one that fails (no header picture), finds the copy
// and puts yesterday's back byte for byte; nothing is left.
TEST_F(BulletinAccess, KilledWritingInPlaceTheNextRunPutsYesterdaysBack) {
  const std::string yesterday(200000, 'y');
  write_file(header, std::string(100000, 'p'));
  const std::string home = dir / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), NobodyId, NobodyId), 0);
  const struct {
    const char* what;
    bool second_link;  // run by root; else by nobody, in a directory refusing it new files
    KillAt when;
  } cases[] = {
      {"second link, as the write starts", true, KillAt::WriteStarts},
      {"second link, once it returns", true, KillAt::WriteReturns},
      {"refusing directory, as the write starts", false, KillAt::WriteStarts},
      {"refusing directory, once it returns", false, KillAt::WriteReturns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string b = board_dir(0, 0755), bulletin = b + "/report.ans";
    write_file(bulletin, yesterday);
    ASSERT_EQ(chmod(bulletin.c_str(), 0666), 0);
    if (c.second_link) {
      ASSERT_EQ(link(bulletin.c_str(), (b + "/second.ans").c_str()), 0);
    }
    configure(log, bulletin, header);
    const RunOptions as{.cwd = dir.path(), .env = {"HOME=" + home}, .drop_root = !c.second_link};
    bool wrote = false;
    RunResult r = run_killed_at_write(exe, {"5", "1"}, as, bulletin, c.when, wrote);
    ASSERT_TRUE(wrote) << "no write to the bulletin: " << r.status << " " << r.err;
    EXPECT_EQ(r.status, 128 + SIGKILL);
    sync();
    EXPECT_TRUE(read_file(bulletin) == yesterday || c.when == KillAt::WriteReturns);
    configure(log, bulletin, dir / "missing.ans");
    r = run_copy({"5", "1"}, as);
    EXPECT_EQ(r.out, worked_example::Summary + "\r\nError Opening Darodida.ans\r\n");
    EXPECT_TRUE(read_file(bulletin) == yesterday) << "yesterday's bulletin not put back";
    EXPECT_EQ(temporary_files(), "");
    std::filesystem::remove_all(b);
  }
}

// Many runs, each killed by SIGKILL after a random delay (from its start to
// past its end), by each way of putting the bulletin in place. Right after
// each kill (and `sync`) the bulletin is yesterday's or today's whole, but
// in place, where it may hold part of today's and the copy of yesterday's
// is then kept; the next run (one that fails: no header picture) leaves
// yesterday's or today's whole and nothing else. The figures are printed.
TEST_F(BulletinAccess, KillLoopLeavesABulletinWhole) {
  const std::string picture(256 * 1024, 'p');
  write_file(header, picture);
  const std::string today = worked_example::expected_report(picture, worked_example::LogCounts, 1, 5);
  const std::string yesterday(300 * 1024, 'y');
  const std::string home = dir / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), NobodyId, NobodyId), 0);
  constexpr int Runs = 100;
  const struct {
    const char* what;
    bool second_link, as_nobody, hide_proc;
  } ways[] = {
      {"by rename", false, false, false},
      {"by rename without /proc (composed in memory, named at the end)", false, false, true},
      {"in place, second link", true, false, false},
      {"in place, directory refusing the user new files", false, true, false},
  };
  std::mt19937 random(29);
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    const std::string b = board_dir(0, 0755), bulletin = b + "/report.ans";
    write_file(bulletin, yesterday);
    ASSERT_EQ(chmod(bulletin.c_str(), 0666), 0);
    if (w.second_link) {
      ASSERT_EQ(link(bulletin.c_str(), (b + "/second.ans").c_str()), 0);
    }
    const RunOptions as{.cwd = dir.path(), .env = {"HOME=" + home}, .drop_root = w.as_nobody};
    // A copy that runs whole, and one that fails for want of its header
    // picture, after the kill.
    const std::string whole = dir / "qwhole", failing = dir / "qfailing";
    make_configured_quorvane(whole, slot_path(log), slot_path(bulletin), slot_path(header));
    make_configured_quorvane(failing, slot_path(log), slot_path(bulletin), slot_path(dir / "missing.ans"));
    // Without /proc: in a mount namespace of its own, a tmpfs over it.
    const std::string program = w.hide_proc ? "/usr/bin/unshare" : whole;
    const std::vector<std::string> args =
        w.hide_proc ? std::vector<std::string>{"-m", "--propagation", "private", "/bin/sh", "-c",
                                               "mount -t tmpfs -o size=4k tmpfs /proc && exec " + whole + " 5 1"}
                    : std::vector<std::string>{"5", "1"};
    // How long a whole run takes here.
    auto t0 = std::chrono::steady_clock::now();
    if (run(program, args, as).status != 0 && w.hide_proc) {
      std::cout << "[ skipped  ] " << w.what << ": cannot hide /proc here\n";
      std::filesystem::remove_all(b);
      continue;
    }
    ASSERT_TRUE(read_file(bulletin) == today);
    const long run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    int kills = 0, parts = 0, names_left = 0, copies_left = 0, whole_after = 0;
    for (int i = 0; i < Runs; ++i) {
      write_file(bulletin, yesterday);
      Running running = start(program, args, as);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (run_us * 5 / 4 + 1)));
      kill(running.pid, SIGKILL);
      RunResult r = finish(running);
      kills += r.status == 128 + SIGKILL;
      sync();
      const std::string now = read_file(bulletin);
      parts += now != yesterday && now != today;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".quorvane.ans.undo-", 0) == 0) ++copies_left;
        else if (name.rfind(".quorvane.ans.", 0) == 0) ++names_left;
      }
      if (now != yesterday && now != today) {
        EXPECT_TRUE(w.second_link || w.as_nobody) << "part of a bulletin by rename, run " << i;
      }
      run(failing, {"5", "1"}, as);
      const std::string after = read_file(bulletin);
      whole_after += after == yesterday || after == today;
      EXPECT_EQ(temporary_files(), "") << "run " << i;
    }
    EXPECT_EQ(whole_after, Runs);
    std::cout << "[ figures  ] " << w.what << ": " << Runs << " runs (" << run_us << " us each), " << kills
              << " killed; right after the kill " << parts << " held part of today's, " << names_left
              << " temporary names and " << copies_left
              << " copies of yesterday's were left; after the next run " << whole_after
              << " whole, nothing left\n";
    RecordProperty(std::string(w.what) + " kills", kills);
    std::filesystem::remove_all(b);
  }
}

// Runs at once that both write in place (a second hard link), started
// together many times, two configured copies with different header
// pictures, while a board reads the bulletin under a shared flock: each run
// waits for the other's lock, every read and the bulletin at rest is one
// run's whole bulletin (or yesterday's), and both end with status 0.
TEST_F(BulletinAccess, TwoRunsInPlaceAtOnceTakeTurns) {
  const std::string b = board_dir(0, 0755), bulletin = b + "/report.ans";
  const std::string yesterday = "yesterday's bulletin, whole\r\n";
  write_file(bulletin, yesterday);
  ASSERT_EQ(link(bulletin.c_str(), (b + "/second.ans").c_str()), 0);
  const std::string a_picture(300 * 1024, 'a'), b_picture(200 * 1024, 'b');
  write_file(dir / "a.ans", a_picture);
  write_file(dir / "b.ans", b_picture);
  const std::string a_report = worked_example::expected_report(a_picture, worked_example::LogCounts, 1, 5),
                    b_report = worked_example::expected_report(b_picture, worked_example::LogCounts, 1, 5);
  make_configured_quorvane(dir / "qa", slot_path(log), slot_path(bulletin), slot_path(dir / "a.ans"));
  make_configured_quorvane(dir / "qb", slot_path(log), slot_path(bulletin), slot_path(dir / "b.ans"));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      int fd = open(bulletin.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_SH) == 0) {
        std::string now;
        char buffer[1 << 16];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) now.append(buffer, static_cast<std::size_t>(n));
        if (now != yesterday && now != a_report && now != b_report) ++torn;
        ++reads;
      }
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int mixed = 0;
  for (int i = 0; i < 100; ++i) {
    Running x = start(dir / "qa", {"5", "1"}, {.cwd = dir.path()});
    Running y = start(dir / "qb", {"5", "1"}, {.cwd = dir.path()});
    RunResult rx = finish(x), ry = finish(y);
    EXPECT_EQ(rx.status, 0) << rx.out << rx.err;
    EXPECT_EQ(ry.status, 0) << ry.out << ry.err;
    EXPECT_EQ(rx.err, "quorvane: b/report.ans written in place: it has a second hard link\n");
    EXPECT_EQ(ry.err, rx.err);
    const std::string now = read_file(bulletin);
    mixed += now != a_report && now != b_report;
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0) << "bulletins at rest that were neither run's";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(temporary_files(), "");
}

// A report that is a FIFO no program reads: refused at once with the
// message for a report that cannot be opened, never waited on; with a
// reader that comes a moment later, the reader gets the whole report.
TEST_F(BulletinAccess, AFifoWithoutAReaderIsRefusedAtOnce) {
  const std::string fifo = dir / "report.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  configure(log, fifo, header);
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_as(Root, RunQuorvane, dir.path());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, worked_example::Summary + "\r\nError Opening file\r\n");
  r = run_as(Root, "(sleep 0.3; exec cat report.fifo > got) & " + RunQuorvane, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;  // finished once cat, which holds its standard error, has ended
  EXPECT_TRUE(read_file(dir / "got") == worked_example::Report);
}

// A board holding a read lease on yesterday's bulletin (what a file
// server's oplock takes while a node has it open): a run by rename neither
// opens it for writing nor waits for the lease to be broken; the holder
// keeps its lease (a broken one would send it SIGIO, which ends it).
TEST_F(BulletinAccess, ALeaseOnYesterdaysBulletinIsNotBroken) {
  write_file(report, "yesterday's bulletin, whole\r\n");
  configure(log, report, header);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(report.c_str(), O_RDONLY);
    const bool leased = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    (void)!write(ready[1], leased ? "y" : "n", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char leased = 'n';
  (void)!read(ready[0], &leased, 1);
  close(ready[0]);
  if (leased != 'y') {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system grants no leases";
  }
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_as(Root, RunQuorvane, dir.path());
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_file(report) == worked_example::Report);
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the run waited for the lease to be broken";
  EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the lease holder was told to let go";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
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
