#pragma once

#include <stdexcept>
#include <string>

// Exit statuses of analyzer-host.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // unreadable input, unwritable output, module failure
inline constexpr int kExitUsage = 2;    // bad command line, refused settings
inline constexpr int kExitInterrupted = 130;
// The reader of standard output went away: the status of a program killed by SIGPIPE, as a
// shell reports it, without an error line.
inline constexpr int kExitBrokenPipe = 141;

// A failure that ends the program: one line for the user (without the program's name in front)
// and the exit status that goes with it.
class AppError : public std::runtime_error {
 public:
  AppError(int status, const std::string& message);

  static AppError Usage(const std::string& message) { return AppError(kExitUsage, message); }
  static AppError Failure(const std::string& message) { return AppError(kExitFailure, message); }
  // Ctrl-C, seen where the program was waiting.
  static AppError Interrupted() { return AppError(kExitInterrupted, "interrupted"); }
  // Standard output's reader went away: the program ends quietly.
  static AppError BrokenPipe() { return AppError(kExitBrokenPipe, ""); }

  int status() const { return status_; }

 private:
  int status_;
};
