/*
 * Runs one network thread that drives libmicrohttpd from Loop, while slower answers are made on
 * other threads. A request passes Check, then Dispatch, which either sends a page file at once or
 * suspends the connection, enters it in waiting_ and hands the work to the pool. Results come back
 * through Post, which fills finished_ and writes to wake_fd_; TakeFinished then builds the
 * response and resumes the connection, so that Access can send it. A mutex guards finished_,
 * requests_ is read and replaced atomically, and waiting_ and connections_ need no lock because
 * the network thread alone touches them.
 */
#include "ViewerServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Microhttpd.h"
#include "ViewerAssets.h"
#include "ViewerToken.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// How often the network thread looks for connections past their deadline and for clients gone.
constexpr std::chrono::milliseconds kCheckEvery{100};

void FreeText(void* text) {
  delete static_cast<std::string*>(text);
}

void AddCommonHeaders(MHD_Response* response) {
  Microhttpd::Get().add_response_header(response, "Cache-Control", "no-store");
  Microhttpd::Get().add_response_header(response, "X-Content-Type-Options", "nosniff");
  Microhttpd::Get().add_response_header(response, "Referrer-Policy", "no-referrer");
  Microhttpd::Get().add_response_header(response, "X-Frame-Options", "DENY");
  Microhttpd::Get().add_response_header(
      response, "Content-Security-Policy",
      "default-src 'none'; script-src 'self'; style-src 'self'; "
      "img-src 'self' data: blob:; connect-src 'self'; "
      "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

// A response holding `body`, which it frees with itself; null when memory ran out.
MHD_Response* Body(std::string body, const std::string& content_type) {
  // The string goes to the heap before its data pointer is taken: a short string keeps its
  // characters inside the object itself, so a pointer into body would dangle once this function
  // returns.
  std::string* kept = new (std::nothrow) std::string(std::move(body));
  if (kept == nullptr) return nullptr;
  MHD_Response* response = Microhttpd::Get().create_response_from_buffer_with_free_callback_cls(
      kept->size(), kept->data(), &FreeText, kept);
  if (response == nullptr) {
    delete kept;
    return nullptr;
  }
  Microhttpd::Get().add_response_header(response, "Content-Type", content_type.c_str());
  AddCommonHeaders(response);
  return response;
}

MHD_Response* FromReply(const ViewerRequests::Reply& reply) {
  MHD_Response* response = nullptr;
  if (reply.file) {
    // Every download reads the one file through a descriptor of its own, by offset.
    const int fd = ::dup(reply.file->Descriptor());
    if (fd < 0) return nullptr;
    // From here the response owns fd and closes it when it is destroyed; it must be closed by hand
    // only if no response was made. The descriptor held by reply.file is not affected.
    response = Microhttpd::Get().create_response_from_fd64(reply.file->Size(), fd);
    if (response == nullptr) {
      ::close(fd);
      return nullptr;
    }
    Microhttpd::Get().add_response_header(response, "Content-Type", reply.content_type.c_str());
    AddCommonHeaders(response);
  } else {
    response = Body(reply.body, reply.content_type);
    if (response == nullptr) return nullptr;
  }
  if (!reply.download_name.empty()) {
    const std::string disposition = "attachment; filename=\"" + reply.download_name + "\"";
    Microhttpd::Get().add_response_header(response, "Content-Disposition", disposition.c_str());
  }
  return response;
}

ViewerRequests::Reply Refusal(int status, const std::string& why) {
  ViewerRequests::Reply reply;
  reply.status = status;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = why + "\n";
  return reply;
}

// Queues `response` (null: memory ran out, the connection is closed) and lets it go.
MHD_Result Send(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (response == nullptr) return MHD_NO;
  // Queuing takes a reference of the library's own, so ours is dropped whether or not it
  // succeeded, and the response lives until it has been sent. MHD_NO from here makes the library
  // close the connection.
  const MHD_Result queued = Microhttpd::Get().queue_response(connection, status, response);
  Microhttpd::Get().destroy_response(response);
  return queued;
}

MHD_Result Send(MHD_Connection* connection, const ViewerRequests::Reply& reply) {
  return Send(connection, static_cast<unsigned>(reply.status), FromReply(reply));
}

std::string Header(MHD_Connection* connection, const char* name, bool* present = nullptr) {
  const char* value = Microhttpd::Get().lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (present != nullptr) *present = value != nullptr;
  return value != nullptr ? value : "";
}

// Holds for "info" but not for an empty name, "Info" or "a/b"; Dispatch looks those paths up as
// page files instead.
bool IsApiName(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

struct QueryReading {
  ViewerRequests::Query query;
  std::string twice;
};

// Called for one query argument after another until it returns MHD_NO. The token is left out so
// that it does not reach ViewerRequests. For ?a=1&a=2 the second emplace fails, a stays 1, twice
// becomes "a" and the reading ends, upon which Dispatch answers 400.
MHD_Result ReadArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  QueryReading& reading = *static_cast<QueryReading*>(cls);
  const std::string name = key != nullptr ? key : "";
  if (name == "token") return MHD_YES;
  if (!reading.query.emplace(name, value != nullptr ? value : "").second) {
    reading.twice = name;
    return MHD_NO;
  }
  return MHD_YES;
}

}  // namespace

struct ViewerServer::Connection {
  int fd = -1;
  std::chrono::steady_clock::time_point began;  // of the request being read, or of the idle time
  bool reading = true;                          // its request's headers are not all in yet
  bool cut = false;
};

// State of one accepted request, owned by the library's per-request context: Check creates it and
// Completed deletes it, so the pointers in waiting_ do not own it. The phase goes from kChecked to
// kWaiting when the connection is suspended, then to kReady with a response or to kGone, which
// makes Access close the connection.
struct ViewerServer::Request {
  enum class Phase { kChecked, kWaiting, kReady, kGone };
  Phase phase = Phase::kChecked;
  uint64_t id = 0;
  Connection* connection = nullptr;
  MHD_Connection* mhd = nullptr;
  std::string path;
  std::string export_name;  // the download's name while its export is made
  MHD_Response* response = nullptr;
  unsigned status = 0;
  // Set when the client went away, so that a job not yet begun is dropped.
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};

// libmicrohttpd's calls into the server, all on the network thread, from within Loop.
struct ViewerServer::Callbacks {
  // The first call for a request, its headers in: the access checks.
  static MHD_Result Check(ViewerServer& server, MHD_Connection* connection, const char* url,
                          const char* method, void** context);
  // The request is all in: the page's file at once, data on the pool.
  static MHD_Result Dispatch(ViewerServer& server, MHD_Connection* connection, Request& request);

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, size_t* upload_data_size,
                           void** context) {
    try {
      ViewerServer& server = *static_cast<ViewerServer*>(cls);
      Request* request = static_cast<Request*>(*context);
      if (request == nullptr) return Check(server, connection, url, method, context);
      // A body was refused when the headers came; one that comes anyway ends the connection.
      if (*upload_data_size != 0) return MHD_NO;
      switch (request->phase) {
        case Request::Phase::kChecked:
          return Dispatch(server, connection, *request);
        case Request::Phase::kWaiting:
          return MHD_YES;
        case Request::Phase::kReady: {
          // The pointer is taken out of the request because Send releases the response; left in
          // place, it would be released again in Completed.
          MHD_Response* response = std::exchange(request->response, nullptr);
          return Send(connection, request->status, response);
        }
        case Request::Phase::kGone:
          break;
      }
      return MHD_NO;
    } catch (...) {
      return MHD_NO;
    }
  }

  static void Completed(void* cls, MHD_Connection* connection, void** context,
                        MHD_RequestTerminationCode) {
    ViewerServer& server = *static_cast<ViewerServer*>(cls);
    if (Request* request = static_cast<Request*>(*context)) {
      if (request->response != nullptr) Microhttpd::Get().destroy_response(request->response);
      // A request that was never dispatched has id 0, which is not in the map since ids start at
      // 1.
      server.waiting_.erase(request->id);
      delete request;
      *context = nullptr;
    }
    // The connection's next request has the deadline from now.
    const MHD_ConnectionInfo* info =
        Microhttpd::Get().get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info != nullptr && info->socket_context != nullptr) {
      Connection& kept = *static_cast<Connection*>(info->socket_context);
      kept.reading = true;
      kept.began = std::chrono::steady_clock::now();
    }
  }

  static void Notify(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code) {
    ViewerServer& server = *static_cast<ViewerServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      if (Connection* kept = static_cast<Connection*>(*socket_context)) {
        server.connections_.erase(kept);
        delete kept;
        *socket_context = nullptr;
      }
      return;
    }
    const MHD_ConnectionInfo* info =
        Microhttpd::Get().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    // Answers go out as soon as they are written: without this, each answer on a kept-alive
    // connection waited for the client's delayed acknowledgement of the one before (Nagle).
    int yes = 1;
    ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Connection* kept = new (std::nothrow) Connection;
    if (kept == nullptr) return;
    try {
      server.connections_.insert(kept);
    } catch (...) {
      delete kept;
      return;
    }
    kept->fd = info->connect_fd;
    kept->began = std::chrono::steady_clock::now();
    *socket_context = kept;
  }
};

ViewerServer::ViewerServer(std::shared_ptr<const ViewerRequests> requests)
    : requests_(std::move(requests)),
      token_(ViewerToken::Make()),
      pool_(kAnswerThreads),
      exports_(
          [this]() -> AnalyzerResults* {
            // The run is looked up at each call, so a server built with null requests finds the
            // one given later by Show.
            const std::shared_ptr<const ViewerRequests> shown = Requests();
            return shown ? shown->Source().results() : nullptr;
          },
          [this] {
            const std::shared_ptr<const ViewerRequests> shown = Requests();
            if (!shown || !shown->Source().state) return false;
            const host::RunState now = shown->Source().state();
            return now != host::RunState::Idle && now != host::RunState::Running;
          },
          [this](uint64_t request, ViewerExports::Outcome outcome) {
            // An export's result takes the same way back as a pool answer, under the same request
            // id, since TakeFinished left the request in waiting_ when it passed the export on.
            ViewerRequests::Reply reply;
            if (outcome.file) {
              reply.file = std::move(outcome.file);
              reply.content_type = "application/octet-stream";
            } else {
              reply = Refusal(500, outcome.error);
            }
            Post({request, std::move(reply)});
          }) {}

ViewerServer::~ViewerServer() {
  Stop();
  // A finished Loop has set listen_fd_ to -1, the daemon having closed it; a descriptor still here
  // means Start failed before a daemon took it over.
  if (daemon_ == nullptr && listen_fd_ >= 0) ::close(listen_fd_);
}

std::string ViewerServer::Url() const {
  // Browsers do not send the part after # to the server, so the token stays out of the request for
  // the page.
  return std::string("http://") + kLoopback + ":" + std::to_string(port_) + "/#" + token_;
}

void ViewerServer::Start(uint16_t port) {
  if (thread_.joinable() || daemon_ != nullptr)
    throw std::logic_error("the viewer is already serving");
  // The library first: without it there is nothing to serve with.
  const Microhttpd& mhd = Microhttpd::Get();
  const auto fail = [port](int error) {
    return std::runtime_error(std::string("cannot listen on ") + kLoopback + ":" +
                              std::to_string(port) +
                              (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  };
  // Our own socket, so that its errors are the system's own: only SO_REUSEADDR, not
  // SO_REUSEPORT, which would let a second program bind the same port and take half of the
  // connections.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) throw fail(errno);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, kLoopback, &address.sin_addr);
  socklen_t length = sizeof address;
  // The conditions stop at the first call that fails, so errno is that call's. getsockname
  // overwrites the address with the bound one, which is how port 0 turns into the port the system
  // picked.
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw fail(error);
  }
  port_ = ntohs(address.sin_port);

  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw fail(errno);
  // Without a threading flag the daemon has no thread of its own and does its work when Loop calls
  // it, which is why the callbacks need no locks among themselves. The options are variadic, so
  // each value must have the type the library reads, hence the cast to size_t, and MHD_OPTION_END
  // must close the list.
  daemon_ = mhd.start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Callbacks::Access, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd_, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(kConnectionMemory), MHD_OPTION_CONNECTION_LIMIT, kConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
      kIdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Notify, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    const int error = errno;
    ::close(wake_fd_);
    wake_fd_ = -1;
    throw fail(error);
  }
  // The daemon owns the listening socket from here on.
  exports_.Start();
  pool_.Start();
  // Started last, so the first request finds the pool and the exports already started.
  thread_ = std::thread([this] { Loop(); });
}

void ViewerServer::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Both stop before wake_fd_ is closed, because their threads write to it through Post; closed
  // earlier, the number could already belong to another file. Answers posted from now on may stay
  // in finished_ unsent.
  exports_.Stop();
  pool_.Stop();
  const uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) {
    // The loop looks at stopping_ at least every kCheckEvery anyway.
  }
  thread_.join();
  ::close(wake_fd_);
  wake_fd_ = -1;
}

void ViewerServer::Post(Finished finished) {
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    // Stored before the write, so the loop finds it when it wakes. The lock ends first, so the
    // woken thread does not have to wait for it.
    finished_.push_back(std::move(finished));
  }
  const uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) {
    // Only a full counter fails, and then the loop is woken already.
  }
}

void ViewerServer::Loop() {
  const MHD_DaemonInfo* info = Microhttpd::Get().get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  const int events = info != nullptr ? info->epoll_fd : -1;
  auto next_check = std::chrono::steady_clock::now() + kCheckEvery;
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    // A negative value would make poll wait without end, so an overdue check gives 0. With 40 ms
    // left until the check and 10 asked for by the daemon, the wait is 10.
    long long timeout = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next_check - now).count());
    MHD_UNSIGNED_LONG_LONG asked = 0;
    if (Microhttpd::Get().get_timeout(daemon_, &asked) == MHD_YES)
      timeout = std::min<long long>(timeout, static_cast<long long>(asked));
    pollfd fds[2] = {{events, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(timeout));
    if ((fds[1].revents & POLLIN) != 0) {
      // Reading sets the counter back to zero, so several posts cost one wake-up. It comes before
      // TakeFinished: a post that arrives after the swap there raises the counter again and ends
      // the next poll at once.
      uint64_t count = 0;
      if (::read(wake_fd_, &count, sizeof count) < 0) {
        // Nothing to take: another read took it.
      }
    }
    TakeFinished();
    Microhttpd::Get().run(daemon_);
    if (std::chrono::steady_clock::now() >= next_check) {
      CheckClients();
      next_check = std::chrono::steady_clock::now() + kCheckEvery;
    }
  }
  // The daemon may not stop with connections suspended: those still waiting are cut off.
  for (const auto& [id, request] : waiting_) {
    *request->gone = true;
    // Once resumed, Access meets this phase and returns MHD_NO, which ends the connection.
    request->phase = Request::Phase::kGone;
    Microhttpd::Get().resume_connection(request->mhd);
  }
  // Emptied before the next run, in which Completed deletes these requests and the pointers would
  // dangle.
  waiting_.clear();
  Microhttpd::Get().run(daemon_);
  Microhttpd::Get().stop_daemon(daemon_);
  daemon_ = nullptr;
  listen_fd_ = -1;
}

MHD_Result ViewerServer::Callbacks::Check(ViewerServer& server, MHD_Connection* connection,
                                          const char* url, const char* method, void** context) {
  const MHD_ConnectionInfo* info =
      Microhttpd::Get().get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  Connection* kept = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
  // The headers are in, so the request deadline no longer applies; Completed starts it again for
  // the next request.
  if (kept != nullptr) kept->reading = false;

  const std::string path = url != nullptr ? url : "";
  const std::string expected_host = std::string(kLoopback) + ":" + std::to_string(server.port_);
  if (Header(connection, "Host") != expected_host)
    return Send(connection, Refusal(403, "this viewer answers only requests for " + expected_host));
  bool has_origin = false;
  const std::string origin = Header(connection, "Origin", &has_origin);
  // A missing Origin passes, since browsers leave it out of ordinary same-origin GETs; one that is
  // present must match in full.
  if (has_origin && origin != "http://" + expected_host)
    return Send(connection, Refusal(403, "requests from other pages are refused"));
  const std::string verb = method != nullptr ? method : "";
  if (verb != "GET" && verb != "HEAD") {
    MHD_Response* response = FromReply(Refusal(405, "the viewer is read-only: GET only"));
    if (response != nullptr) Microhttpd::Get().add_response_header(response, "Allow", "GET, HEAD");
    return Send(connection, 405, response);
  }
  // Downloads are links the browser follows, which cannot carry a header: they may carry the
  // token in the query instead.
  const bool download = path == "/api/export" || path == "/api/svg";
  bool has_token = false;
  std::string given = Header(connection, kTokenHeader, &has_token);
  if (!has_token && download) {
    const char* in_query =
        Microhttpd::Get().lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
    given = in_query != nullptr ? in_query : "";
  }
  // The page's own files need no token; for /api/ paths an absent one is compared as an empty
  // string, which Matches refuses.
  if (path.rfind("/api/", 0) == 0 && !ViewerToken::Matches(server.token_, given))
    return Send(connection, Refusal(403, "this request needs the token of the viewer's URL"));
  bool has_length = false;
  const std::string length = Header(connection, "Content-Length", &has_length);
  bool has_encoding = false;
  Header(connection, "Transfer-Encoding", &has_encoding);
  if ((has_length && length != "0") || has_encoding)
    return Send(connection, Refusal(413, "the viewer takes no request body"));

  Request* request = new (std::nothrow) Request;
  if (request == nullptr) return MHD_NO;
  request->connection = kept;
  request->mhd = connection;
  request->path = path;
  *context = request;
  // MHD_YES with nothing queued makes the library call Access again, now with the context set, and
  // that call goes to Dispatch.
  return MHD_YES;
}

MHD_Result ViewerServer::Callbacks::Dispatch(ViewerServer& server, MHD_Connection* connection,
                                             Request& request) {
  const std::string api = "/api/";
  if (request.path.rfind(api, 0) == 0 && IsApiName(request.path.substr(api.size()))) {
    QueryReading reading;
    Microhttpd::Get().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &ReadArgument,
                                            &reading);
    if (!reading.twice.empty())
      return Send(connection, Refusal(400, "parameter " + reading.twice + " is given twice"));
    // Ids count up and are not reused, so a late answer to a request that has ended cannot reach a
    // newer one.
    request.id = server.next_request_++;
    request.phase = Request::Phase::kWaiting;
    server.waiting_.emplace(request.id, &request);
    Microhttpd::Get().suspend_connection(connection);
    server.Submit(request, request.path.substr(api.size()), std::move(reading.query));
    return MHD_YES;
  }
  const ViewerAsset* asset = ViewerAssets::Find(request.path);
  if (asset == nullptr) return Send(connection, Refusal(404, "not found"));
  // Persistent means the library neither copies nor frees the bytes, so they must outlive the
  // response.
  MHD_Response* response = Microhttpd::Get().create_response_from_buffer(
      asset->size, const_cast<unsigned char*>(asset->data), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  Microhttpd::Get().add_response_header(response, "Content-Type", asset->content_type);
  AddCommonHeaders(response);
  return Send(connection, 200, response);
}

std::shared_ptr<const ViewerRequests> ViewerServer::Requests() const {
  // The load is atomic because Show may store from another thread, and the returned copy keeps the
  // object alive while an answer is made.
  return std::atomic_load(&requests_);
}

void ViewerServer::Show(std::shared_ptr<const ViewerRequests> requests) {
  std::atomic_store(&requests_, std::move(requests));
}

void ViewerServer::Submit(Request& request, std::string name, ViewerRequests::Query query) {
  // The job takes the id and a share of the gone flag, not the Request itself, which the network
  // thread may delete before the job runs.
  pool_.Submit([this, id = request.id, gone = request.gone, name = std::move(name),
                query = std::move(query)] {
    // Nothing is posted here, as the request has already left waiting_ or is being cut off by
    // Loop.
    if (*gone) return;
    ViewerRequests::Reply reply;
    // Whatever the answering throws becomes a reply, because a job that posted nothing would leave
    // its connection suspended.
    try {
      const std::shared_ptr<const ViewerRequests> requests = Requests();
      if (requests) {
        reply = requests->Answer(name, query);
      } else if (name == "info") {
        reply.body = R"({"waiting":true,"state":"waiting"})";
      } else {
        reply = Refusal(503, "waiting for the capture");
      }
    } catch (const std::exception& error) {
      reply = Refusal(500, std::string("internal error: ") + error.what());
    } catch (...) {
      reply = Refusal(500, "internal error");
    }
    Post({id, std::move(reply)});
  });
}

void ViewerServer::TakeFinished() {
  std::vector<Finished> finished;
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    finished.swap(finished_);
  }
  for (Finished& answer : finished) {
    const auto found = waiting_.find(answer.request);
    if (found == waiting_.end()) continue;  // its client went away
    Request& request = *found->second;
    ViewerRequests::Reply& reply = answer.reply;
    // An export takes two rounds. The first reply brings a radix and a name: the name is kept, the
    // work goes to exports_ and the request stays in waiting_. The second brings the file, which
    // gets that name, or a refusal, which gets none.
    if (reply.export_radix) {
      request.export_name = reply.download_name;
      exports_.Request(request.id, *reply.export_radix);
      continue;
    }
    if (reply.file) reply.download_name = request.export_name;
    request.response = FromReply(reply);
    request.status = static_cast<unsigned>(reply.status);
    if (request.response == nullptr) {
      // Tried once more with a short text; if even that fails, the phase becomes kGone and the
      // connection is closed without an answer.
      request.response = FromReply(Refusal(500, "internal error: out of memory"));
      request.status = 500;
    }
    request.phase = request.response != nullptr ? Request::Phase::kReady : Request::Phase::kGone;
    // Erasing removes just the map's pointer; the Request is still valid for the resume, since
    // Completed deletes it later.
    waiting_.erase(found);
    Microhttpd::Get().resume_connection(request.mhd);
  }
}

void ViewerServer::CheckClients() {
  const auto now = std::chrono::steady_clock::now();
  for (Connection* connection : connections_) {
    // Looked at about every 100 ms against a limit of 2000: a connection begun at 0 is left alone
    // at 1950 and cut at 2050. Connections whose request is being answered have reading false and
    // are passed over.
    if (connection->reading && !connection->cut && now - connection->began >= kRequestDeadline) {
      // The daemon sees the end at its next read and closes the connection itself.
      ::shutdown(connection->fd, SHUT_RDWR);
      connection->cut = true;
    }
  }
  // While an answer is made the daemon does not read the connection: a client that closed it
  // shows as its end, readable without taking anything.
  for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
    Request& request = *waiting->second;
    bool gone = false;
    if (request.connection != nullptr) {
      char byte = 0;
      const ssize_t n = ::recv(request.connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      // Zero is the end of the stream. A byte waiting, or an error that just means nothing to read
      // yet, leaves the client counted as present; other errors count as gone.
      gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    if (!gone) {
      ++waiting;
      continue;
    }
    *request.gone = true;
    // The flag stops a pool job that has not begun, while this call concerns an export. A result
    // that still arrives is ignored by TakeFinished, as the id is no longer in waiting_.
    exports_.Abandon(request.id);
    request.phase = Request::Phase::kGone;
    waiting = waiting_.erase(waiting);
    Microhttpd::Get().resume_connection(request.mhd);
  }
}
