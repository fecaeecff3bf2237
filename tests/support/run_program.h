// SPDX-License-Identifier: GPL-2.0-or-later
// Running a built program from a test: its standard streams as pipes of
// the test's (or closed, or broken), its directory, environment and user.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;       // everything written on standard output
  std::string err;       // everything written on standard error
};

/// What a standard stream of the program is: a pipe of the test's (input
/// fed, or output kept), closed before the program starts (the descriptor
/// is free), or a pipe whose other end is already closed (a reader gets
/// end of file at once, a writer EPIPE or SIGPIPE).
enum class Stream { Pipe, Closed, Broken };

struct RunOptions {
  std::string input{};            // fed on standard input when it is a pipe
  std::string cwd{};              // empty: the current directory
  std::vector<std::string> env{}; // "NAME=value" sets NAME, "NAME" removes it
  Stream in = Stream::Pipe, out = Stream::Pipe, err = Stream::Pipe;
  /// Run by root, the program runs as user and group NobodyId instead, so
  /// that file permissions refuse it as they refuse any user; it ends with
  /// status CannotDropRoot if the system does not allow that. The program
  /// and what it reads must then lie where that user can reach them (a
  /// ScratchDir made with Reach::AnyUser).
  bool drop_root = false;
  /// The program is traced by the test (see run_killed_at_write).
  bool traced = false;
};

inline constexpr unsigned NobodyId = 65534;
inline constexpr int CannotDropRoot = 125;

/// A program started and not yet waited for.
struct Running {
  int pid = -1;
  int in = -1, out = -1, err = -1;  // the test's ends of the pipes, or -1
  std::string input;
};

/// Starts `program` (a path: PATH is not searched) with `args`; the
/// program's SIGPIPE is the default one, as a shell gives it.
Running start(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});
/// Feeds the input, reads standard output and error to their ends, and
/// waits for the program.
RunResult finish(Running& running);

/// start() and finish() at once.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);
/// Runs `program` with `args` in directory `cwd` (empty: the current one),
/// feeding `input` on standard input, and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "", const std::string& cwd = "");

/// A shell command through /bin/sh -c, with the same options.
RunResult run_shell(const std::string& command, const RunOptions& options = {});

}  // namespace testing_support
