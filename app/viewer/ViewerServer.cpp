#include "ViewerServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <httplib.h>
#include <sys/socket.h>

#include "ViewerAssets.h"
#include "ViewerToken.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

void Refuse(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

ViewerServer::ViewerServer(std::shared_ptr<const ViewerRequests> requests)
    : requests_(std::move(requests)),
      server_(std::make_unique<httplib::Server>()),
      token_(ViewerToken::Make()) {}

ViewerServer::~ViewerServer() {
  Stop();
}

std::string ViewerServer::Url() const {
  return std::string("http://") + kLoopback + ":" + std::to_string(port_) + "/#" + token_;
}

void ViewerServer::Start(uint16_t port) {
  if (thread_.joinable()) throw std::logic_error("the viewer is already serving");
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second
  // program bind the same port and take half of the connections.
  server_->set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server_->set_payload_max_length(1 << 16);
  server_->set_keep_alive_timeout(2);
  Route();

  errno = 0;
  int bound = -1;
  if (port == 0) {
    bound = server_->bind_to_any_port(kLoopback);
  } else if (server_->bind_to_port(kLoopback, port)) {
    bound = port;
  }
  if (bound <= 0) {
    const int error = errno;
    throw std::runtime_error(std::string("cannot listen on ") + kLoopback + ":" +
                             std::to_string(port) +
                             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }
  port_ = static_cast<uint16_t>(bound);
  listening_ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listening_ended_ = true;
  });
  // A stop() before the server runs would be lost, and its thread never end: wait for it.
  while (!server_->is_running() && !listening_ended_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ViewerServer::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

void ViewerServer::Route() {
  const std::string host = std::string(kLoopback) + ":";
  server_->set_pre_routing_handler(
      [this, host](const httplib::Request& request, httplib::Response& response) {
        // Set on every answer, refusals included.
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Content-Security-Policy",
                            "default-src 'none'; script-src 'self'; style-src 'self'; "
                            "img-src 'self' data: blob:; connect-src 'self'; "
                            "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        const std::string expected_host = host + std::to_string(port_);
        if (request.get_header_value("Host") != expected_host) {
          Refuse(response, 403, "this viewer answers only requests for " + expected_host);
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.has_header("Origin") &&
            request.get_header_value("Origin") != "http://" + expected_host) {
          Refuse(response, 403, "requests from other pages are refused");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
          Refuse(response, 405, "the viewer is read-only: GET only");
          response.set_header("Allow", "GET, HEAD");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Downloads are links the browser follows, which cannot carry a header: they may carry the
        // token in the query instead.
        const bool download = request.path == "/api/export" || request.path == "/api/svg";
        const std::string given = request.has_header(kTokenHeader) || !download
                                      ? request.get_header_value(kTokenHeader)
                                      : request.get_param_value("token");
        if (request.path.rfind("/api/", 0) == 0 && !ViewerToken::Matches(token_, given)) {
          Refuse(response, 403, "this request needs the token of the viewer's URL");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server_->Get("/api/([a-z]+)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 ViewerRequests::Query query;
                 for (const auto& [name, value] : request.params) {
                   if (name == "token") continue;
                   if (!query.emplace(name, value).second) {
                     Refuse(response, 400, "parameter " + name + " is given twice");
                     return;
                   }
                 }
                 ViewerRequests::Reply reply = requests_->Answer(request.matches[1], query);
                 response.status = reply.status;
                 if (!reply.download_name.empty()) {
                   response.set_header("Content-Disposition",
                                       "attachment; filename=\"" + reply.download_name + "\"");
                 }
                 if (reply.file) {
                   std::shared_ptr<ViewerExport> file = std::move(reply.file);
                   response.set_content_provider(
                       static_cast<size_t>(file->Size()), reply.content_type,
                       [file](size_t offset, size_t length, httplib::DataSink& sink) {
                         char buffer[1 << 16];
                         const long n = file->Read(offset, buffer, std::min(length, sizeof buffer));
                         if (n <= 0) return false;
                         sink.write(buffer, static_cast<size_t>(n));
                         return true;
                       });
                   return;
                 }
                 response.set_content(reply.body, reply.content_type);
               });

  server_->Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
    const ViewerAsset* asset = ViewerAssets::Find(request.path);
    if (asset == nullptr) {
      Refuse(response, 404, "not found");
      return;
    }
    response.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                         asset->content_type);
  });

  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "internal error";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& exception) {
          what += std::string(": ") + exception.what();
        } catch (...) {
        }
        Refuse(response, 500, what);
      });
}
