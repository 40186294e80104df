#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FinishedRun.h"
#include "ViewerChannel.h"
#include "host/AnalyzerDriver.h"

class ViewerServer;

// analyzer-host's --view: the run, served to a browser on this machine while it goes on and after
// it, until the program ends. It may listen before the capture's first sample: the page waits
// until Show() is given the run, on the main thread once the settings are applied (it reads them
// then, and never again); from then on its server threads read the capture and the results only
// through the host library's thread-safe calls. The driver, the capture and the analyzer must
// outlive it.
class Viewer {
 public:
  // What the page follows while the run goes on, beside the run as its outputs see it.
  struct Live {
    const host::AnalyzerDriver* driver = nullptr;  // the results and the run's state, as they come
    std::function<bool()> stopped_by_user;         // any thread; unset: never
    std::vector<ViewerChannel> inputs;             // the capture's channels, for the chooser
  };

  // Throws std::runtime_error when the system gives no random numbers for the URL's token.
  Viewer();
  ~Viewer();

  // Listens on 127.0.0.1:port (0: any free port) and returns the URL to open. Throws
  // std::runtime_error when it cannot.
  std::string Start(uint16_t port);
  // What the page shows from now on; once. The run's results are not read: they come from the
  // driver, since the worker registers them only once it starts.
  void Show(const FinishedRun& run, const Live& live);
  void Stop();
  // While held, the viewer starts no export and cancels the one it runs: the run's own export
  // shares the results' one export at a time, and must not wait for a download.
  void HoldExports(bool on);

  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

 private:
  std::unique_ptr<ViewerServer> server_;
};
