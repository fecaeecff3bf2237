// SPDX-License-Identifier: GPL-2.0-or-later
// FileReplacement on real directories, as the users of a shared system meet
// it: each replacement runs in a child process as root or as another user
// (ids no account holds, made up for the test), and the test then looks at
// the file, its inode, its attributes and the directory. Run by root; the
// cases that need other users are skipped otherwise.
#include "replace_file.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Begun = replace::FileReplacement::Begun;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An id that no account or group holds, from `from` on.
unsigned free_id(unsigned from, bool group) {
  for (unsigned id = from;; ++id)
    if (group ? getgrgid(id) == nullptr : getpwuid(id) == nullptr) return id;
}

// The ids of the test: the job's user (primary group its own, member of
// the board's group), another user (the BBS) and a group the job's user is
// not in.
const uid_t Job = free_id(61000, false), Bbs = free_id(Job + 1, false);
const gid_t JobGroup = free_id(61000, true), Board = free_id(JobGroup + 1, true),
            Other = free_id(Board + 1, true), BbsGroup = free_id(Other + 1, true);

struct Who {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
const Who Root{0, 0, {}};
const Who JobUser{Job, JobGroup, {Board}};

// Becomes `who` with umask `mask`; in a child only.
void become(const Who& who, mode_t mask) {
  umask(mask);
  if (who.uid == 0) return;
  if (setgroups(who.groups.size(), who.groups.data()) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
      setresuid(who.uid, who.uid, who.uid) != 0)
    _exit(90);
}

enum Outcome { Committed, CommitFailed, CannotWrite, LinkRefused };

// Replaces `path` with `bytes` in a child process run as `who`.
Outcome replace_as(const Who& who, mode_t mask, const std::string& path, const std::string& bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    become(who, mask);
    replace::FileReplacement r;
    Begun b = r.begin(path);
    if (b != Begun::Yes) _exit(b == Begun::LinkRefused ? LinkRefused : CannotWrite);
    bool wrote = write(r.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    _exit(wrote && r.commit() == replace::FileReplacement::Committed::Yes ? Committed : CommitFailed);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : CommitFailed;
}

// A short directory under /tmp that other users may enter, whatever TMPDIR
// is; removed with its contents.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/qr-XXXXXX";
    path_ = mkdtemp(tmpl);
    chmod(path_.c_str(), 0755);
  }
  ~Scratch() {
    for (const auto& d : append_only_) set_append_only(d, false);
    for (const auto& m : mounts_) umount2(m.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Makes a directory `name`, owned by `uid`:`gid`, mode `mode`.
  std::string dir(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
    const std::string d = *this / name;
    mkdir(d.c_str(), 0700);
    EXPECT_EQ(chown(d.c_str(), uid, gid), 0);
    EXPECT_EQ(chmod(d.c_str(), mode), 0);
    return d;
  }
  static bool set_append_only(const std::string& d, bool on) {
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                ioctl(fd, FS_IOC_SETFLAGS, &(flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL)) == 0;
    if (fd >= 0) close(fd);
    return done;
  }
  bool append_only(const std::string& d) {
    if (!set_append_only(d, true)) return false;
    append_only_.push_back(d);
    return true;
  }
  bool tmpfs(const std::string& d, const char* size) {
    if (mount("tmpfs", d.c_str(), "tmpfs", 0, size) != 0) return false;
    mounts_.push_back(d);
    return true;
  }

 private:
  std::string path_;
  std::vector<std::string> append_only_, mounts_;
};

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string xattr(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

void set_acl(const std::string& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(acl_set_file(path.c_str(), type, acl), 0) << path << ": " << text << ": " << std::strerror(errno);
  acl_free(acl);
}

bool is_root() { return geteuid() == 0; }

// How the old file was replaced: its inode given a new file (renamed), kept
// with new contents (in place), or not touched.
enum class Way { Renamed, InPlace, New, Untouched, Nothing };

struct Case {
  const char* what;
  Who who;
  mode_t mask;
  // The directory, and the old file in it (none when old_mode is 0).
  uid_t dir_uid;
  gid_t dir_gid;
  mode_t dir_mode;
  uid_t old_uid;
  gid_t old_gid;
  mode_t old_mode;
  std::string acl;          // the old file's ACL, or the directory's default ACL for a new file
  const char* user_xattr;   // the old file's user.board
  bool append_only;         // the directory is chattr +a
  bool second_link;         // the old file has another name in the directory
  Outcome outcome;
  Way way;
  uid_t uid;  // afterwards
  gid_t gid;
  mode_t mode;
};

const std::string Old = "yesterday's bulletin, longer than the new one\n";
const std::string New = "today's bulletin\n";

TEST(FileReplacement, KeepsWhoMayUseTheFile) {
  if (!is_root()) GTEST_SKIP() << "needs root, to run the cases as other users";
  const Case cases[] = {
      {"root: owner and group kept", Root, 022, 0, 0, 0755, Bbs, Board, 0640, "", nullptr, false, false,
       Committed, Way::Renamed, Bbs, Board, 0640},
      // The pair is refused; the group alone is given, and root needs no
      // ownership for its access.
      {"member: group of a root-owned file kept", JobUser, 022, 0, Board, 0775, 0, Board, 0660, "", nullptr,
       false, false, Committed, Way::Renamed, Job, Board, 0660},
      {"member: another user's file written in place", JobUser, 022, 0, Board, 0775, Bbs, Board, 0660, "",
       nullptr, false, false, Committed, Way::InPlace, Bbs, Board, 0660},
      {"a group this user is not in: in place", JobUser, 022, 0, 0, 0777, 0, Other, 0666, "", nullptr, false,
       false, Committed, Way::InPlace, 0, Other, 0666},
      {"mode kept whatever the umask", JobUser, 077, 0, 0, 0777, Job, JobGroup, 0604, "", nullptr, false, false,
       Committed, Way::Renamed, Job, JobGroup, 0604},
      {"ACL kept, by root", Root, 022, 0, 0, 0755, 0, 0, 0640, "u::rw-,u:" + std::to_string(Bbs) + ":r--,g::r--,m::r--,o::---", nullptr,
       false, false, Committed, Way::Renamed, 0, 0, 0640},
      {"ACL kept, by the owner", JobUser, 022, 0, Board, 0775, Job, Board, 0660, "u::rw-,g::rw-,g:" + std::to_string(Other) + ":r--,m::rw-,o::---",
       nullptr, false, false, Committed, Way::Renamed, Job, Board, 0660},
      {"extended attribute kept", JobUser, 022, 0, 0, 0777, Job, JobGroup, 0644, "", "yes", false, false,
       Committed, Way::Renamed, Job, JobGroup, 0644},
      {"new file: the directory's default ACL", JobUser, 022, 0, 0, 0777, 0, 0, 0,
       "u::rw-,u:" + std::to_string(Bbs) + ":r--,g::r--,m::r--,o::---", nullptr,
       false, false, Committed, Way::New, Job, JobGroup, 0640},
      {"new file: the umask", JobUser, 027, 0, 0, 0777, 0, 0, 0, "", nullptr, false, false, Committed, Way::New,
       Job, JobGroup, 0640},
      {"sticky directory, another user's file: in place", JobUser, 022, 0, 0, 01777, Bbs, BbsGroup, 0666, "",
       nullptr, false, false, Committed, Way::InPlace, Bbs, BbsGroup, 0666},
      {"sticky directory, this user's file: renamed", JobUser, 022, 0, 0, 01777, Job, JobGroup, 0644, "",
       nullptr, false, false, Committed, Way::Renamed, Job, JobGroup, 0644},
      {"append-only directory: in place", Root, 022, 0, 0, 0755, 0, 0, 0644, "", nullptr, true, false, Committed,
       Way::InPlace, 0, 0, 0644},
      {"directory refuses new files: in place", JobUser, 022, 0, 0, 0755, Bbs, BbsGroup, 0666, "", nullptr,
       false, false, Committed, Way::InPlace, Bbs, BbsGroup, 0666},
      {"two hard links: in place, both see it", Root, 022, 0, 0, 0755, 0, 0, 0644, "", nullptr, false, true,
       Committed, Way::InPlace, 0, 0, 0644},
      {"a file this user may not write", JobUser, 022, 0, 0, 0777, 0, 0, 0644, "", nullptr, false, false,
       CannotWrite, Way::Untouched, 0, 0, 0644},
      {"no file, and a directory refusing new ones", JobUser, 022, 0, 0, 0755, 0, 0, 0, "", nullptr, false,
       false, CannotWrite, Way::Nothing, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const std::string dir = s.dir("d", c.dir_uid, c.dir_gid, c.dir_mode);
    const std::string file = dir + "/bulletin.ans", other_name = dir + "/second.ans";
    std::set<std::string> expected_entries;
    ino_t old_inode = 0;
    std::string old_acl;
    if (c.old_mode != 0) {
      write_all(file, Old);
      ASSERT_EQ(chown(file.c_str(), c.old_uid, c.old_gid), 0);
      ASSERT_EQ(chmod(file.c_str(), c.old_mode), 0);
      if (!c.acl.empty()) set_acl(file, ACL_TYPE_ACCESS, c.acl.c_str());
      if (c.user_xattr) {
        ASSERT_EQ(setxattr(file.c_str(), "user.board", c.user_xattr, std::strlen(c.user_xattr), 0), 0);
      }
      if (c.second_link) {
        ASSERT_EQ(link(file.c_str(), other_name.c_str()), 0);
        expected_entries.insert("second.ans");
      }
      old_acl = xattr(file, "system.posix_acl_access");
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      old_inode = st.st_ino;
      expected_entries.insert("bulletin.ans");
    } else if (!c.acl.empty()) {
      set_acl(dir, ACL_TYPE_DEFAULT, c.acl.c_str());
    }
    if (c.append_only && !s.append_only(dir)) {
      ADD_FAILURE() << "this file system has no append-only directories; case not run";
      continue;
    }

    EXPECT_EQ(replace_as(c.who, c.mask, file, New), c.outcome);

    if (c.way == Way::Nothing) {
      EXPECT_EQ(entries(dir), std::set<std::string>{});
      continue;
    }
    if (c.way == Way::New) expected_entries.insert("bulletin.ans");
    EXPECT_EQ(entries(dir), expected_entries) << "a file left behind, or one missing";
    EXPECT_EQ(read_all(file), c.way == Way::Untouched ? Old : New);
    if (c.second_link) {
      EXPECT_EQ(read_all(other_name), New) << "the other name";
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (c.way == Way::Renamed) {
      EXPECT_NE(st.st_ino, old_inode) << "written in place";
    }
    if (c.way == Way::InPlace || c.way == Way::Untouched) {
      EXPECT_EQ(st.st_ino, old_inode) << "renamed";
    }
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.way != Way::New) {
      EXPECT_EQ(xattr(file, "system.posix_acl_access"), old_acl) << "the ACL changed";
      EXPECT_EQ(xattr(file, "user.board"), c.user_xattr ? c.user_xattr : "(none)");
    } else {
      // What an ordinary create by the same user in the same directory gives.
      pid_t pid = fork();
      if (pid == 0) {
        become(c.who, c.mask);
        _exit(open((dir + "/ordinary").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666) >= 0 ? 0 : 1);
      }
      int status;
      waitpid(pid, &status, 0);
      struct stat ordinary;
      ASSERT_EQ(stat((dir + "/ordinary").c_str(), &ordinary), 0);
      EXPECT_EQ(st.st_mode, ordinary.st_mode);
      EXPECT_EQ(st.st_gid, ordinary.st_gid);
      EXPECT_EQ(xattr(file, "system.posix_acl_access"), xattr(dir + "/ordinary", "system.posix_acl_access"));
    }
  }
}

// A bulletin path that is a symbolic link in a sticky, world-writable
// directory (such as /tmp), owned by another user or by the one who runs:
// followed exactly when the kernel follows it for that user (what opening
// it through the link gives, under whatever fs.protected_symlinks is set
// to), else refused with the file it names untouched. The link stays.
TEST(FileReplacement, LinksAreFollowedAsTheKernelFollowsThem) {
  if (!is_root()) GTEST_SKIP() << "needs root, to own links as other users";
  const struct {
    const char* what;
    Who who;
    uid_t link_owner;
  } cases[] = {
      {"root, another user's link", Root, Bbs},
      {"root, its own link", Root, 0},
      {"a user, another user's link", JobUser, Bbs},
      {"a user, its own link", JobUser, Job},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const std::string shared = s.dir("tmp", 0, 0, 01777);
    const std::string safe = s.dir("etc", c.who.uid, c.who.gid, 0755);
    const std::string victim = safe + "/victim", link = shared + "/bulletin.ans";
    write_all(victim, Old);
    ASSERT_EQ(chown(victim.c_str(), c.who.uid, c.who.gid), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);

    // What the kernel does with the link for this user.
    pid_t pid = fork();
    if (pid == 0) {
      become(c.who, 022);
      _exit(open(link.c_str(), O_RDONLY) >= 0 ? 0 : errno == EACCES ? 1 : 2);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2);
    const bool followed = WEXITSTATUS(status) == 0;

    EXPECT_EQ(replace_as(c.who, 022, link, New), followed ? Committed : LinkRefused);
    EXPECT_EQ(read_all(victim), followed ? New : Old);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(entries(shared), std::set<std::string>{"bulletin.ans"});
    EXPECT_EQ(entries(safe), std::set<std::string>{"victim"});
  }
}

// A replacement begun and not finished, ended by a signal: the old file
// whole and nothing left in the directory, whatever the signal, SIGKILL
// too. Where /proc is not there to give an unnamed file a name (the child
// hides it under a mount of its own), the contents are composed in memory
// and nothing has a name while composing either.
TEST(FileReplacement, SignalsLeaveNothingBehind) {
  constexpr int CannotHideProc = 91;
  const struct {
    const char* what;
    bool hide_proc;
  } modes[] = {{"unnamed temporary file", false}, {"composed in memory", true}};
  for (const auto& m : modes) {
    if (m.hide_proc && !is_root()) GTEST_SKIP() << "needs root to hide /proc; composing in memory not tried";
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU,
                    SIGXFSZ, SIGIO, SIGPWR, SIGRTMIN + 1, SIGKILL}) {
      SCOPED_TRACE(std::string(m.what) + ", " + strsignal(sig));
      Scratch s;
      const std::string dir = s.dir("d", geteuid(), getegid(), 0755), file = dir + "/bulletin.ans";
      write_all(file, Old);
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      if (pid == 0) {
        // /proc made private, not /, which in a chroot (a build daemon's)
        // is no mount point: the tmpfs stays in the child's namespace.
        if (m.hide_proc && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                            mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0))
          _exit(CannotHideProc);
        replace::FileReplacement r;
        if (r.begin(file) != Begun::Yes) _exit(92);
        const std::string part(100000, 'n');
        (void)!write(r.fd(), part.data(), part.size());
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
      }
      close(ready[1]);
      char x;
      const bool began = read(ready[0], &x, 1) == 1;
      close(ready[0]);
      if (!began) {
        int status;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == CannotHideProc)
          GTEST_SKIP() << "cannot mount over /proc in a mount namespace here; named temporary files not tried";
        FAIL() << "the child did not begin: " << status;
      }
      const std::set<std::string> during = entries(dir);
      kill(pid, sig);
      int status;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(read_all(file), Old);
      const std::set<std::string> after = entries(dir);
      EXPECT_EQ(during, std::set<std::string>{"bulletin.ans"});
      EXPECT_EQ(after, std::set<std::string>{"bulletin.ans"});
    }
  }
}

// A full disk, met while composing or while putting the file in place: the
// old file whole and nothing left behind, by rename and in place (the
// directory refusing the user new files). A small tmpfs holds the directory.
TEST(FileReplacement, FullDiskKeepsTheOldFile) {
  if (!is_root()) GTEST_SKIP() << "needs root, to mount a small file system";
  const struct {
    const char* what;
    Who who;
    mode_t dir_mode;
  } cases[] = {{"by rename", Root, 0755}, {"in place", JobUser, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const std::string dir = s.dir("d", 0, 0, 0755);
    if (!s.tmpfs(dir, "size=64k,mode=0755")) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::string file = dir + "/bulletin.ans";
    write_all(file, Old);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    EXPECT_EQ(replace_as(c.who, 022, file, std::string(200000, 'n')), CommitFailed);
    EXPECT_EQ(read_all(file), Old);
    EXPECT_EQ(entries(dir), std::set<std::string>{"bulletin.ans"});
  }
}

}  // namespace

namespace {

// What a lock holder takes on the file.
enum class Lock { FlockShared, FlockExclusive, PosixRead, PosixWrite };

// A child process holding `lock` on `path` for `hold_ms`; returns its pid
// once the lock is held.
pid_t hold_lock(const std::string& path, Lock lock, int hold_ms) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_whence = SEEK_SET;
    whole.l_type = lock == Lock::PosixRead ? F_RDLCK : F_WRLCK;
    const bool held = lock == Lock::FlockShared      ? flock(fd, LOCK_SH) == 0
                      : lock == Lock::FlockExclusive ? flock(fd, LOCK_EX) == 0
                                                     : fcntl(fd, F_SETLK, &whole) == 0;
    (void)!write(ready[1], held ? "y" : "n", 1);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    _exit(0);
  }
  close(ready[1]);
  char held = 'n';
  (void)!read(ready[0], &held, 1);
  close(ready[0]);
  return held == 'y' ? pid : -1;
}

}  // namespace

// Another program's lock on the old file, flock or POSIX: a rename waits for
// a writer's and not for a reader's, a write in place (a second hard link)
// for both; past the wait, the file is left as it was (Busy).
TEST(FileReplacement, LocksOfOtherProgramsAreWaitedFor) {
  using Committed = replace::FileReplacement::Committed;
  constexpr int HoldMs = 600;
  const struct {
    const char* what;
    bool in_place;
    Lock lock;
    int wait_ms;
    bool waits;
    Committed outcome;
  } cases[] = {
      {"by rename, a reader's flock", false, Lock::FlockShared, 5000, false, Committed::Yes},
      {"by rename, a reader's POSIX lock", false, Lock::PosixRead, 5000, false, Committed::Yes},
      {"by rename, a writer's flock", false, Lock::FlockExclusive, 5000, true, Committed::Yes},
      {"by rename, a writer's POSIX lock", false, Lock::PosixWrite, 5000, true, Committed::Yes},
      {"in place, a reader's flock", true, Lock::FlockShared, 5000, true, Committed::Yes},
      {"in place, a reader's POSIX lock", true, Lock::PosixRead, 5000, true, Committed::Yes},
      {"in place, held past the wait", true, Lock::PosixWrite, 100, true, Committed::Busy},
      {"by rename, held past the wait", false, Lock::FlockExclusive, 100, true, Committed::Busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const std::string file = s / "bulletin.ans";
    write_all(file, Old);
    if (c.in_place) {
      ASSERT_EQ(link(file.c_str(), (s / "second.ans").c_str()), 0);
    }
    const pid_t holder = hold_lock(file, c.lock, HoldMs);
    ASSERT_GT(holder, 0);
    const auto t0 = std::chrono::steady_clock::now();
    replace::FileReplacement r;
    r.lock_wait(c.wait_ms);
    ASSERT_EQ(r.begin(file), Begun::Yes);
    ASSERT_TRUE(r.write(New.data(), New.size()));
    EXPECT_EQ(r.commit(), c.outcome);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    if (c.waits && c.outcome == Committed::Yes) {
      EXPECT_GE(waited.count(), HoldMs * 3 / 4);
    }
    if (!c.waits) {
      EXPECT_LT(waited.count(), HoldMs / 2);
    }
    EXPECT_EQ(read_all(file), c.outcome == Committed::Yes ? New : Old);
    EXPECT_EQ(r.why().empty(), !c.in_place) << r.why();
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(entries(s / "").size(), c.in_place ? 2u : 1u) << "something left beside the file";
  }
}

// What SIGKILL or a power cut can leave of a run that named its new file
// (between the link and the rename): the next replacement in the directory
// removes it, and only it: a regular file of this user, named with the
// prefix and six letters or digits, that no live replacement holds locked.
TEST(FileReplacement, TheNextRunRemovesLeftoverNamesOnlyItsOwn) {
  if (!is_root()) GTEST_SKIP() << "needs root, to own a leftover as another user";
  Scratch s;
  const std::string d = s.dir("d", 0, 0, 0755);
  write_all(d + "/bulletin.ans", Old);
  const struct {
    const char* name;
    bool removed;
  } names[] = {
      {".quorvane.ans.AbC123", true},     // a run's, killed
      {".quorvane.ans.Other1", false},    // another user's
      {".quorvane.ans.Live42", false},    // a live run's, locked
      {".quorvane.ans.AbC12", false},     // not of the pattern
      {".quorvane.ans.AbC1234", false},   // nor this
      {".quorvane.ans.Link00", false},    // a symbolic link
      {".quorvane.ans.Dir000", false},    // a directory
      {".advert-capture.AbC123", false},  // another prefix
  };
  for (const auto& n : names) write_all(d + "/" + n.name, "leftover");
  ASSERT_EQ(chown((d + "/.quorvane.ans.Other1").c_str(), Bbs, BbsGroup), 0);
  std::filesystem::remove(d + "/.quorvane.ans.Link00");
  ASSERT_EQ(symlink("bulletin.ans", (d + "/.quorvane.ans.Link00").c_str()), 0);
  std::filesystem::remove(d + "/.quorvane.ans.Dir000");
  ASSERT_EQ(mkdir((d + "/.quorvane.ans.Dir000").c_str(), 0700), 0);
  const pid_t live = hold_lock(d + "/.quorvane.ans.Live42", Lock::FlockExclusive, 2000);
  ASSERT_GT(live, 0);
  EXPECT_EQ(replace_as(Root, 022, d + "/bulletin.ans", New), Committed);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  const std::set<std::string> left = entries(d);
  for (const auto& n : names) EXPECT_EQ(left.count(n.name) == 0, n.removed) << n.name;
  EXPECT_EQ(read_all(d + "/bulletin.ans"), New);
}
