#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"
#include "ViewerExport.h"

// The viewer's exports, one thread for all of them: the host runs one export of a results object
// at a time anyway, and a thread per request would only queue on its lock. Each radix's export is
// written once and handed to every request that waits for it; once the run has ended it is kept
// and serves every later request without writing again. While the run goes on, an export is of
// the frames so far, and a later request gets a new one unless no frame has come since.
//
// An export that no request waits for any more (its clients went away), a Hold() and a Stop() all
// cancel the running export at the analyzer's next progress report, so none of them waits for
// more than one frame's line.
class ViewerExports {
 public:
  struct Outcome {
    std::shared_ptr<const ViewerExport> file;  // null: the export failed, `error` says why
    std::string error;
  };
  // Called once per request, on the export thread, without a lock held.
  using Done = std::function<void(uint64_t request, Outcome outcome)>;

  // `results` gives the run's results (null before the worker made them); `ended` whether the
  // run has ended, so that its frames are final.
  ViewerExports(std::function<AnalyzerResults*()> results, std::function<bool()> ended, Done done);
  ~ViewerExports();  // stops

  // Starts the export thread; the caller blocks the signals it must not take.
  void Start();
  // Request `request` (a number the caller picks, unique among those waiting) wants the export in
  // `radix`: done(request, ...) follows unless the request is abandoned or the exports stop.
  void Request(uint64_t request, DisplayBase radix);
  // The request's client is gone: done is not called for it (unless already under way).
  void Abandon(uint64_t request);
  // While held, no export runs (the one running is cancelled and begun again after), so that
  // the run's own export never waits for the viewer's.
  void Hold(bool on);
  // Cancels the running export and ends the thread; waiting requests get no done. Idempotent.
  void Stop();

  ViewerExports(const ViewerExports&) = delete;
  ViewerExports& operator=(const ViewerExports&) = delete;

 private:
  struct Kept {
    std::shared_ptr<const ViewerExport> file;
    uint64_t frames = 0;  // committed when it was begun
    bool final = false;   // begun after the run had ended
  };

  void Serve();
  bool Waiting(DisplayBase radix) const;
  void Deliver(std::unique_lock<std::mutex>& lock, DisplayBase radix, const Outcome& outcome);

  std::function<AnalyzerResults*()> results_;
  std::function<bool()> ended_;
  Done done_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint64_t, DisplayBase>> waiting_;  // in the order they came
  std::map<DisplayBase, Kept> kept_;
  bool running_ = false;  // an export is under way, of radix `current_`
  DisplayBase current_ = DisplayBase::Decimal;
  bool held_ = false;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};
