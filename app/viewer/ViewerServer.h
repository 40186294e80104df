#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ViewerExports.h"
#include "ViewerPool.h"
#include "ViewerRequests.h"

struct MHD_Daemon;
struct MHD_Connection;

// The viewer's local web server (libmicrohttpd), for one browser on this machine:
//   - listens on 127.0.0.1 only;
//   - answers GET (and HEAD) alone, and only with the page's own files or the answers of
//     ViewerRequests (GET /api/NAME?...); no request names a file, nothing is changed;
//   - refuses (403) any request whose Host header is not 127.0.0.1:PORT, so that a web site
//     whose name is made to point at 127.0.0.1 (DNS rebinding) reads nothing, and any request
//     from a page of another origin;
//   - refuses (403) every /api/ request without the token, which only the printed URL carries
//     (in the X-Viewer-Token header; the two downloads, which are links, in the query's token).
//
// Any local program can connect, so no client may cost more than a bounded share: a request's
// line and headers live in the connection's fixed memory (too long a line is 414, too many or
// too long headers 431), a connection that has not sent a whole request within kRequestDeadline
// of its start (or of its last answer) is closed, however slowly it trickles, and connections are
// limited per address and in all. One thread does all the network work without blocking; data
// requests are answered on a pool (ViewerPool) and exports on their own thread (ViewerExports),
// and only requests that carry the token get that far. A client that goes away while its answer
// is made is noticed and its work dropped; Stop() waits for no client.
class ViewerServer {
 public:
  // Null requests: the server answers that it waits for the capture until Show() gives them.
  explicit ViewerServer(std::shared_ptr<const ViewerRequests> requests);
  ~ViewerServer();  // stops

  // Listens on 127.0.0.1:port (0: a free port the system picks) and starts answering, on
  // threads started here with the caller's signal mask. Throws std::runtime_error naming the
  // address when it cannot listen there.
  void Start(uint16_t port);
  // Stops answering: the running export is cancelled, clients are cut off. Waits only for the
  // data answers being made, which are small. Idempotent.
  void Stop();
  // The run to answer about, once it is known; before, `info` says the viewer waits, and every
  // other data request is 503. Once only; any thread.
  void Show(std::shared_ptr<const ViewerRequests> requests);
  // While held, the viewer runs no export (see ViewerExports::Hold).
  void HoldExports(bool on) { exports_.Hold(on); }

  uint16_t Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // http://127.0.0.1:PORT/#TOKEN
  std::string Url() const;

  static constexpr const char* kTokenHeader = "X-Viewer-Token";
  // A browser keeps up to six connections to a host; these leave room for several pages and
  // for a program that hoards connections to be cut off by the deadline before it runs out.
  static constexpr unsigned kConnections = 128;
  static constexpr unsigned kConnectionsPerAddress = 64;
  // What a connection's request line, headers and write buffer may use: a browser's request is
  // well under 4 KiB.
  static constexpr size_t kConnectionMemory = 32 * 1024;
  static constexpr std::chrono::milliseconds kRequestDeadline{2000};
  // A client that takes nothing of its answer for this long is cut off.
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr size_t kAnswerThreads = 4;

  ViewerServer(const ViewerServer&) = delete;
  ViewerServer& operator=(const ViewerServer&) = delete;

 private:
  struct Callbacks;
  struct Connection;
  struct Request;
  // An answer made off the network thread, for it to send.
  struct Finished {
    uint64_t request;
    ViewerRequests::Reply reply;
  };

  std::shared_ptr<const ViewerRequests> Requests() const;
  void Loop();
  void Post(Finished finished);
  void TakeFinished();
  void CheckClients();
  void Submit(Request& request, std::string name, ViewerRequests::Query query);

  std::shared_ptr<const ViewerRequests> requests_;  // through Requests() and Show() alone
  std::string token_;
  uint16_t port_ = 0;
  MHD_Daemon* daemon_ = nullptr;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd: answers are ready, or Stop()
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  ViewerPool pool_;
  ViewerExports exports_;

  std::mutex finished_mutex_;
  std::vector<Finished> finished_;

  // The network thread's own.
  std::unordered_set<Connection*> connections_;
  std::unordered_map<uint64_t, Request*> waiting_;  // suspended until their answer is made
  uint64_t next_request_ = 1;
};
