/*
 * Forks, points the child's standard streams at the null device and the output file, and replaces
 * it with the program, while the parent blocks until it ends. The wall time spans fork to reaping,
 * so process creation is included.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::Result ChildProcess::Run(const std::vector<std::string>& arguments,
                                       const std::string& output_path) {
  if (arguments.empty()) throw std::runtime_error("no program to run");
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  // execv needs the closing null; the other pointers borrow the strings in `arguments`, which must
  // outlive the call.
  argv.push_back(nullptr);
  const int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) throw std::runtime_error(output_path + ": " + std::strerror(errno));
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(output);
    if (input >= 0) ::close(input);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // Descriptors made by dup2 do not inherit close-on-exec, so these survive execv while the
    // originals close.
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails; the caller then sees exit status 127, not an exception.
    _exit(127);
  }
  ::close(output);
  if (input >= 0) ::close(input);

  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  }
  Result result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_rss = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
