#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs a program to its end and measures it from outside, as a user would with a stopwatch and
// /usr/bin/time.
class ChildProcess {
 public:
  struct Result {
    double seconds = 0;     // wall time from start to exit
    uint64_t peak_rss = 0;  // the child's largest resident set, in bytes
    int exit_status = -1;   // -1 when it did not exit normally
  };

  // Runs arguments[0] with its arguments, standard input from /dev/null, standard output and
  // standard error into `output_path`. Throws std::runtime_error when it cannot be started.
  static Result Run(const std::vector<std::string>& arguments, const std::string& output_path);
};
