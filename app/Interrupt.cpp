#include "Interrupt.h"

#include <atomic>
#include <csignal>

#include <pthread.h>
#include <signal.h>

#include "host/ResultsAccess.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
std::atomic<AnalyzerResults*> export_target{nullptr};
static_assert(std::atomic<AnalyzerResults*>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  interrupted = 1;
  if (AnalyzerResults* results = export_target.load()) host::CancelExport(*results);
  // The next Ctrl-C ends the program even if something does not stop.
  std::signal(SIGINT, SIG_DFL);
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void Interrupt::Install() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupt::Requested() {
  return interrupted != 0;
}

void Interrupt::Rearm() {
  // The handler first: a Ctrl-C in between still ends the program, as a second one would.
  Install();
  interrupted = 0;
}

void Interrupt::SetExportTarget(AnalyzerResults* results) {
  export_target.store(results);
}

Interrupt::BlockedInScope::BlockedInScope() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Interrupt::BlockedInScope::~BlockedInScope() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
