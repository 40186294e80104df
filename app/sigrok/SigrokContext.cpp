/*
 * Starts and ends libsigrok and keeps the newest error line it logs. OnLog stores that line under
 * the mutex, TakeLastError hands it out and empties the store, and Describe adds it to the text of
 * a status code, so a logged line is reported once.
 */
#include "SigrokContext.h"

#include <cstdarg>
#include <cstdio>

#include <libsigrok/libsigrok.h>

#include "AppError.h"

SigrokContext::SigrokContext() {
  sr_log_callback_set(&SigrokContext::OnLog, this);
  sr_log_loglevel_set(SR_LOG_ERR);
  const int status = sr_init(&context_);
  if (status != SR_OK) {
    // No destructor runs after a throw from here, so the callback that holds this is taken back
    // first.
    sr_log_callback_set_default();
    throw AppError::Failure(std::string("libsigrok: ") + sr_strerror(status));
  }
}

SigrokContext::~SigrokContext() {
  // The callback stays in place until sr_exit returns, so errors logged during the shutdown still
  // go to OnLog.
  sr_exit(context_);
  sr_log_callback_set_default();
}

std::string SigrokContext::TakeLastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  text.swap(last_error_);
  return text;
}

std::string SigrokContext::Describe(const std::string& what, int code) {
  std::string text = what + ": " + sr_strerror(code);
  const std::string logged = TakeLastError();
  if (!logged.empty()) text += " (" + logged + ")";
  return text;
}

int SigrokContext::OnLog(void* self, int level, const char* format, va_list args) {
  if (level > SR_LOG_ERR) return 0;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '.'))
    text.pop_back();
  // One line on the terminal: control bytes from a device's text become spaces.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  auto* context = static_cast<SigrokContext*>(self);
  std::lock_guard<std::mutex> lock(context->mutex_);
  context->last_error_ = text;
  return 0;
}
