// SPDX-License-Identifier: GPL-2.0-or-later
#include "traced_run.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

bool is_write_call(std::uint64_t nr) {
  return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
}

// Whether descriptor `fd` of process `pid` is open on the file `target`.
bool open_on(int pid, std::uint64_t fd, const struct stat& target) {
  struct stat st;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  // stat() follows the /proc link to the open file itself, so device and inode match whatever name
  // the program opened it by. A descriptor that is not open makes stat() fail and counts as no
  // match.
  return stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

}  // namespace

RunResult run_killed_at_write(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options, const std::string& file, KillAt when, bool& wrote) {
  struct stat target;
  if (stat(file.c_str(), &target) != 0) throw std::runtime_error("no such file: " + file);
  // A Linux pipe holds 65536 bytes by default, so input up to that size fits in one write() with
  // no reader yet.
  if (options.input.size() > 65536) throw std::runtime_error("input too large for a traced run");
  RunOptions traced = options;
  traced.traced = true;
  Running running = start(program, args, traced);
  // The input goes into the pipe at once, so that the program never waits
  // for the test while it is stopped.
  if (running.in >= 0) {
    if (write(running.in, running.input.data(), running.input.size()) != ssize_t(running.input.size()))
      throw std::runtime_error("cannot feed a traced run");
    // Closing this end lets the program see end of file after the input.
    close(running.in);
    running.in = -1;
  }
  // Set when the kill is made, so with WriteStarts it is true although no byte reached the file.
  wrote = false;
  int status = 0;
  bool killed = false, at_write = false;
  for (bool first = true;; first = false) {
    if (waitpid(running.pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid failed");
    }
    if (!WIFSTOPPED(status)) break;
    // TRACESYSGOOD adds 0x80 to SIGTRAP at system call stops, which tells them from other traps
    // below. EXITKILL ends the program if the test dies first.
    if (first) ptrace(PTRACE_SETOPTIONS, running.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal_to_pass = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, running.pid, sizeof info, &info);
      // Only the entry stop carries the call's number and arguments, so at_write keeps the answer
      // until the exit stop, where WriteReturns acts on it.
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
        at_write = !killed && is_write_call(info.entry.nr) && open_on(running.pid, info.entry.args[0], target);
      if (at_write && (when == KillAt::WriteStarts ? info.op == PTRACE_SYSCALL_INFO_ENTRY
                                                   : info.op == PTRACE_SYSCALL_INFO_EXIT)) {
        wrote = true;
        killed = true;
        kill(running.pid, SIGKILL);
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);  // the program's own signals; SIGTRAP comes with exec
    }
    // Runs on to the next entry or exit of a system call, delivering the held signal, or none for
    // 0.
    ptrace(PTRACE_SYSCALL, running.pid, nullptr, signal_to_pass);
  }
  // The program has ended: what it wrote is in the pipes, whole.
  RunResult result;
  for (auto [fd, text] : {std::pair{running.out, &result.out}, {running.err, &result.err}}) {
    if (fd < 0) continue;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text->append(buf, std::size_t(n));
    }
    close(fd);
  }
  // As in a shell, exit code 3 gives 3 and death by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
