/*
 * Launches programs with their streams redirected, and measures one by running it under the
 * launcher. Run puts the launcher's own arguments before the program's, hands the whole to Start,
 * waits, then reads the three numbers the launcher left in the result file.
 */
#include "MeasuredRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t MeasuredRun::Start(const std::vector<std::string>& arguments, const std::string& output_path,
                         int input_fd) {
  if (arguments.empty()) throw std::runtime_error("no program to run");
  std::vector<char*> argv;
  // The pointers borrow the strings in arguments, which outlive the exec. Building the array
  // before the fork spares the child any allocation.
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) throw std::runtime_error(output_path + ": " + std::strerror(errno));
  // A duplicate, so closing it below leaves the caller's descriptor open, and the caller still has
  // to close that one.
  const int input = input_fd >= 0 ? ::fcntl(input_fd, F_DUPFD_CLOEXEC, 0)
                                  : ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(output);
    if (input >= 0) ::close(input);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, so they survive execv while the originals close.
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    // A failed exec shows up only as exit status 127 when the caller waits. _exit skips flushing
    // stdio buffers copied from the parent.
    _exit(127);
  }
  ::close(output);
  if (input >= 0) ::close(input);
  return pid;
}

MeasuredRun::Result MeasuredRun::Run(const std::string& measure,
                                     const std::vector<std::string>& arguments,
                                     const std::string& output_path, const std::string& result_path,
                                     int input_fd) {
  // Checked here too, because launch is never empty and would pass the check in Start.
  if (arguments.empty()) throw std::runtime_error("no program to run");
  std::vector<std::string> launch = {measure, result_path, "--"};
  launch.insert(launch.end(), arguments.begin(), arguments.end());
  std::remove(result_path.c_str());
  const pid_t pid = Start(launch, output_path, input_fd);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  // This is the launcher's status; a program that fails still leaves it at 0 and reports its own
  // status as the third number.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(measure + " failed; see " + output_path);
  std::FILE* result = std::fopen(result_path.c_str(), "r");
  if (result == nullptr) throw std::runtime_error(result_path + ": " + std::strerror(errno));
  Result measured;
  unsigned long long peak = 0;
  // A file holding "1.250000 4194304 0" gives 1.25 seconds, a 4 MiB peak and exit status 0.
  const int read =
      std::fscanf(result, "%lf %llu %d", &measured.seconds, &peak, &measured.exit_status);
  std::fclose(result);
  if (read != 3) throw std::runtime_error(result_path + ": not what " + measure + " writes");
  measured.peak_rss = peak;
  return measured;
}
