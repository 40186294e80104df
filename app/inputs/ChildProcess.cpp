/*
 * Runs a helper program through fork() and execv() and gives the caller the read end of a pipe
 * from its standard output. A second pipe brings back the errno of a failed exec, which the
 * constructor throws. The caller reads OutputFd() to its end, then calls Wait(), which reaps the
 * child and clears pid_. The destructor kills and reaps only a child whose pid_ is still set.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Executable(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// In the forked child, before exec: only async-signal-safe calls. Tells the parent the errno of
// a failure through `report` and ends.
[[noreturn]] void ChildFails(int report) {
  // Taken before write(), which may change errno.
  const int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::string ChildProcess::Find(const std::string& name) {
  if (name.find('/') != std::string::npos) return Executable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    // An empty entry stands for the current directory: "/bin::/usr/bin" is searched as "/bin", "."
    // and "/usr/bin".
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (Executable(candidate)) return candidate;
    if (colon == std::string::npos) return std::string();
    from = colon + 1;
  }
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           int error_fd, int pass_fd, int pass_as) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  // execv() finds the end of the vector by this null. The other pointers borrow from `arguments`,
  // which is still there when the child execs.
  argv.push_back(nullptr);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
  int output[2];
  int report[2];  // the child's errno when it cannot exec; closed by a successful exec
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(null_fd);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(null_fd);
    ::close(output[0]);
    ::close(output[1]);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // No death signal comes for a parent that ended before prctl() was called. getppid() then no
    // longer gives the pid noted before the fork, and the child ends itself.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // Signals this program ignores or blocks stay ignored or blocked across exec: undo that.
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &by_default, nullptr);
    ::sigaction(SIGINT, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Every descriptor out of the way of the numbers it goes to first, then where it belongs.
    int failure_fd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    if (failure_fd < 0) failure_fd = report[1];
    const int sources[] = {null_fd, output[1], error_fd, pass_fd};
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, pass_as};
    int moved[4];
    for (int i = 0; i < 4; ++i) {
      // Copies from 10 up cannot be overwritten by the dup2() calls below. With pass_fd 1, say,
      // putting the output pipe on 1 would otherwise replace it before its own turn came. A source
      // of -1 is left out.
      moved[i] = sources[i] < 0 ? -1 : ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
      if (sources[i] >= 0 && moved[i] < 0) ChildFails(failure_fd);
    }
    for (int i = 0; i < 4; ++i) {
      // dup2() leaves close-on-exec off on the target, so these numbers stay open in the program
      // while the copies from 10 up close at the exec.
      if (moved[i] >= 0 && ::dup2(moved[i], targets[i]) < 0) ChildFails(failure_fd);
    }
    ::execv(program.c_str(), argv.data());
    ChildFails(failure_fd);
  }
  // Kept before the close() calls, which may change errno.
  const int fork_error = errno;
  ::close(null_fd);
  ::close(output[1]);
  ::close(report[1]);
  if (pid_ < 0) {
    ::close(output[0]);
    ::close(report[0]);
    throw std::system_error(fork_error, std::generic_category(), "fork");
  }
  int child_error = 0;
  ssize_t n;
  do {
    // Blocks until the child writes an errno or the last write end closes. A successful exec
    // closes the child's end and gives n == 0; the parent's own end had to be closed first, or
    // this read would never end.
    n = ::read(report[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    ::close(output[0]);
    // The destructor does not run for a constructor that throws, so the child is reaped here.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    throw std::system_error(child_error, std::generic_category(), program);
  }
  output_fd_ = output[0];
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (output_fd_ >= 0) ::close(output_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string ChildProcess::Wait() {
  // A second call gives "" too, even when the first told of a failure.
  if (pid_ <= 0) return std::string();
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  // Once reaped, the pid may be given to another process, which the destructor must not kill.
  pid_ = -1;
  if (done < 0) return std::string("lost (") + std::strerror(errno) + ")";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::string();
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "killed by signal " + std::to_string(signal) +
           (name != nullptr ? std::string(" (") + name + ")" : std::string());
  }
  return "ended with status " + std::to_string(status);
}
