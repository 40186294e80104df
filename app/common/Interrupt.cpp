#include "Interrupt.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "AppError.h"
#include "host/ResultsAccess.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t first_ends_capture = 0;
volatile std::sig_atomic_t end_of_capture = 0;
std::atomic<AnalyzerResults*> export_target{nullptr};
static_assert(std::atomic<AnalyzerResults*>::is_always_lock_free);

// Files to remove when a signal ends the program. A slot's path is written while the slot is
// free and published by the release store of `used`; the handler reads only published slots.
// Few documents are written at once: settings, export, picture.
constexpr int kRemovableSlots = 8;
struct Removable {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
Removable removables[kRemovableSlots];
static_assert(std::atomic<bool>::is_always_lock_free);

void RemoveRegistered() {
  for (Removable& slot : removables) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
}

// Ends the program by `signal` after removing the registered files, so that the parent sees the
// signal as the cause.
void EndBySignal(int signal) {
  RemoveRegistered();
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

extern "C" void OnInterrupt(int signal) {
  if (interrupted != 0) {
    // The second Ctrl-C ends the program even if something does not stop.
    EndBySignal(signal);
    return;
  }
  if (first_ends_capture != 0 && end_of_capture == 0) {
    end_of_capture = 1;
    return;
  }
  interrupted = 1;
  if (AnalyzerResults* results = export_target.load()) host::CancelExport(*results);
}

extern "C" void OnTerminate(int signal) {
  EndBySignal(signal);
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
  sigaction(signal, &action, nullptr);
}

}  // namespace

void Interrupt::Install() {
  Handle(SIGINT, OnInterrupt);
  Handle(SIGTERM, OnTerminate);
  Handle(SIGHUP, OnTerminate);
  std::signal(SIGPIPE, SIG_IGN);
  // A file past the process's size limit (ulimit -f) is a write error like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupt::Requested() {
  return interrupted != 0;
}

void Interrupt::SetFirstEndsCapture(bool on) {
  first_ends_capture = on ? 1 : 0;
}

bool Interrupt::EndOfCaptureAsked() {
  return end_of_capture != 0;
}

void Interrupt::SetExportTarget(AnalyzerResults* results) {
  export_target.store(results);
}

int Interrupt::Open(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    if (Requested()) throw AppError::Interrupted();
  }
}

int Interrupt::RemoveOnSignal(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  // Only the main thread registers, so a free slot stays free until it is published.
  for (int i = 0; i < kRemovableSlots; ++i) {
    Removable& slot = removables[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void Interrupt::Unregister(int slot) {
  if (slot >= 0 && slot < kRemovableSlots) removables[slot].used.store(false);
}

Interrupt::BlockedInScope::BlockedInScope() {
  const sigset_t set = HandledSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Interrupt::BlockedInScope::~BlockedInScope() {
  const sigset_t set = HandledSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
