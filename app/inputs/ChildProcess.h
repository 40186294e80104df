#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// A helper program that analyzer-host runs and reads the output of: started from an argument
// vector with no shell, standard input from /dev/null, standard output into a pipe.
//
// The child runs in a process group of its own, so that Ctrl-C at a terminal reaches
// analyzer-host only, which then ends the child itself; it is killed too when the thread that
// started it ends (so also when analyzer-host dies at once, by a second Ctrl-C or a kill).
class ChildProcess {
 public:
  // The file `name` is found at through PATH, as a shell would find it; "" when it is not there
  // (or not executable).
  static std::string Find(const std::string& name);

  // Starts `program` (a path) with `arguments` (argv[0] first). Its standard error goes to
  // `error_fd`; `pass_fd` is open in the child as descriptor `pass_as` (-1: none). Throws
  // std::system_error when it cannot be started, with the reason of the failed fork or exec.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int error_fd,
               int pass_fd, int pass_as);
  // Kills and reaps a child that is still running.
  ~ChildProcess();

  // The read end of the child's standard output (non-blocking).
  int OutputFd() const { return output_fd_; }

  // Waits for the child to end, which it does once its output has come to its end. "" when it
  // exited with status 0, else what ended it: "exit status 3", "killed by signal 11
  // (Segmentation fault)".
  std::string Wait();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
};
