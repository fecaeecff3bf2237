// SPDX-License-Identifier: GPL-2.0-or-later
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// The program's end of one standard stream, and the test's end (or -1).
struct Ends {
  int child = -1, parent = -1;
};

Ends make_stream(Stream kind, bool input) {
  if (kind == Stream::Closed) return {};
  int fds[2];
  // Close-on-exec keeps the test's ends out of the program. If it inherited the write end of its
  // own standard input, it would never see end of file there.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Ends e = input ? Ends{fds[0], fds[1]} : Ends{fds[1], fds[0]};
  if (kind == Stream::Broken) {
    close(e.parent);
    e.parent = -1;
  }
  return e;
}

}  // namespace

Running start(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // the test's own writes to a pipe the program has closed
  const Ends ends[3] = {make_stream(options.in, true), make_stream(options.out, false),
                        make_stream(options.err, false)};
  // The pointers borrow from program and args, which outlive their use: the child has its own copy
  // of them until execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Each stream to its number, or that number closed; the pipes' other
    // descriptors close on exec.
    for (int fd = 0; fd < 3; ++fd) {
      // A pipe end can already have the wanted number when the test itself was started with that
      // descriptor closed. dup2 onto the same number would leave close-on-exec set, so the flag is
      // cleared by hand.
      if (ends[fd].child < 0)
        close(fd);
      else if (ends[fd].child == fd)
        fcntl(fd, F_SETFD, 0);
      else
        dup2(ends[fd].child, fd);
    }
    // An ignored signal stays ignored across exec, so the setting made in the parent has to be
    // undone here.
    signal(SIGPIPE, SIG_DFL);
    // The user id goes last, because changing groups needs the root rights that setuid gives up.
    if (options.drop_root && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0))
      _exit(CannotDropRoot);
    for (const auto& e : options.env) {
      // Only the first equals sign splits, so A=b=c sets A to b=c.
      std::size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // A traced program stops once execv succeeds and waits for its tracer to resume it.
    if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output that
    // the child inherited from the test.
    _exit(127);
  }
  Running r;
  r.pid = pid;
  // While the test held a copy of an output's write end, finish() would never read end of file
  // from it.
  for (const Ends& e : ends)
    if (e.child >= 0) close(e.child);
  r.in = ends[0].parent;
  r.out = ends[1].parent;
  r.err = ends[2].parent;
  r.input = options.input;
  // With nothing to feed, closing at once gives the program end of file.
  if (r.in >= 0 && r.input.empty()) {
    close(r.in);
    r.in = -1;
  }
  return r;
}

// Serves whichever pipes are ready and sets each to -1 when it is done, which ends the loop.
// Waiting for the process comes last, since a program blocked on a full output pipe could not
// exit.
RunResult finish(Running& running) {
  RunResult result;
  std::size_t written = 0;
  while (running.out >= 0 || running.err >= 0 || running.in >= 0) {
    pollfd fds[3];
    int n = 0;
    if (running.out >= 0) fds[n++] = {running.out, POLLIN, 0};
    if (running.err >= 0) fds[n++] = {running.err, POLLIN, 0};
    if (running.in >= 0) fds[n++] = {running.in, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      // A hang-up without data counts as ready too: the read then returns 0 and the pipe is closed
      // below.
      if (!fds[i].revents) continue;
      if (fds[i].fd == running.in) {
        ssize_t w = write(running.in, running.input.data() + written, running.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write, such as EPIPE from a program that stopped reading, drops the rest of the
        // input without failing the run.
        if (w < 0 || written == running.input.size()) {
          close(running.in);
          running.in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == running.out;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        close(fds[i].fd);
        (is_out ? running.out : running.err) = -1;
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with status 3 gives 3; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  Running r = start(program, args, options);
  return finish(r);
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input, const std::string& cwd) {
  RunOptions options;
  options.input = input;
  options.cwd = cwd;
  return run(program, args, options);
}

RunResult run_shell(const std::string& command, const RunOptions& options) {
  return run("/bin/sh", {"-c", command}, options);
}

}  // namespace testing_support
