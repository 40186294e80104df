#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ViewerRequests.h"

namespace httplib {
class Server;
}

// The viewer's local web server (cpp-httplib), for one browser on this machine:
//   - listens on 127.0.0.1 only;
//   - answers GET (and HEAD) alone, and only with the page's own files or the answers of
//   ViewerRequests
//     (GET /api/NAME?...); no request names a file, nothing is changed;
//   - refuses (403) any request whose Host header is not 127.0.0.1:PORT, so that a web site
//     whose name is made to point at 127.0.0.1 (DNS rebinding) reads nothing, and any request
//     from a page of another origin;
//   - refuses (403) every /api/ request without the token, which only the printed URL carries
//     (in the X-Viewer-Token header; the two downloads, which are links, in the query's token).
// It answers on a small pool of threads of its own, started with SIGINT blocked by the caller.
class ViewerServer {
 public:
  explicit ViewerServer(std::shared_ptr<const ViewerRequests> requests);
  ~ViewerServer();  // stops

  // Listens on 127.0.0.1:port (0: a free port the system picks) and starts answering. Throws
  // std::runtime_error naming the address when it cannot listen there.
  void Start(uint16_t port);
  // Stops answering and waits for the requests in progress. Idempotent.
  void Stop();

  uint16_t Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // http://127.0.0.1:PORT/#TOKEN
  std::string Url() const;

  static constexpr const char* kTokenHeader = "X-Viewer-Token";
  // The library serves each connection on one pool thread for as long as it is kept alive, and a
  // browser keeps up to six open to one host: with fewer threads, requests wait for a kept
  // connection to time out.
  static constexpr size_t kThreads = 8;

  ViewerServer(const ViewerServer&) = delete;
  ViewerServer& operator=(const ViewerServer&) = delete;

 private:
  void Route();

  std::shared_ptr<const ViewerRequests> requests_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listening_ended_{false};
  std::string token_;
  uint16_t port_ = 0;
};
