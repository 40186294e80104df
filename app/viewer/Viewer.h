#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnalyzerSettings.h"
#include "AnalyzerTypes.h"
#include "ViewerChannel.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

class ViewerServer;

// analyzer-host's --view: the run, served to a browser on this machine while it goes on and after
// it, until the program ends. It may listen before the capture's first sample: the page waits
// until Show() is given the run, on the main thread once the settings are applied (it reads them
// then, and never again); from then on its server threads read the capture and the results only
// through the host library's thread-safe calls. The driver, the capture and the analyzer must
// outlive it.
class Viewer {
 public:
  struct Run {
    const host::AnalyzerDriver* driver = nullptr;
    std::shared_ptr<const host::CaptureData> capture;
    const AnalyzerSettings* settings = nullptr;
    std::string analyzer_name;
    std::string capture_name;  // as messages name it; "<stdin>" for a pipe
    uint32_t sample_rate_hz = 0;
    uint64_t trigger_sample = 0;
    DisplayBase radix = DisplayBase::Decimal;
    std::function<bool()> stopped_by_user;  // any thread; unset: never
    std::vector<ViewerChannel> inputs;      // the capture's channels, for the chooser
  };

  // Throws std::runtime_error when the system gives no random numbers for the URL's token.
  Viewer();
  ~Viewer();

  // Listens on 127.0.0.1:port (0: any free port) and returns the URL to open. Throws
  // std::runtime_error when it cannot.
  std::string Start(uint16_t port);
  // What the page shows from now on; once.
  void Show(const Run& run);
  void Stop();
  // While held, the viewer starts no export and cancels the one it runs: the run's own export
  // shares the results' one export at a time, and must not wait for a download.
  void HoldExports(bool on);

  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

 private:
  std::unique_ptr<ViewerServer> server_;
};
