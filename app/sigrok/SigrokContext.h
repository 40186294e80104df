#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

struct sr_context;

// libsigrok, initialised once for the program's run: its context, and its log, which is kept
// off the terminal (analyzer-host prints one line per failure) but remembered, so that a failure
// can say what libsigrok said about it.
class SigrokContext {
 public:
  // Throws AppError (failure) when libsigrok cannot be initialised.
  SigrokContext();
  ~SigrokContext();

  sr_context* Get() const { return context_; }

  // The last error libsigrok logged since the last call, or "" (any thread).
  std::string TakeLastError();

  // "what: libsigrok's words for code (what it logged)".
  std::string Describe(const std::string& what, int code);

  SigrokContext(const SigrokContext&) = delete;
  SigrokContext& operator=(const SigrokContext&) = delete;

 private:
  static int OnLog(void* self, int level, const char* format, va_list args);

  sr_context* context_ = nullptr;
  std::mutex mutex_;
  std::string last_error_;
};
