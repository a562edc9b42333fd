/*
 * Serves HTTP on loopback for tests. The constructor binds a port and starts an accept thread,
 * which starts one thread per connection; each connection reads one request, answers it and
 * closes. Writing the wake pipe in the destructor makes every poll return, so all threads end and
 * are joined. Pages from set_page and reports from POST /report share one mutex, and each new
 * report notifies the condition variable that wait_for_report waits on.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>

namespace brimvale::testing {
namespace {

// Each wait for more request bytes is capped at 10 s; once more than 1 MiB has arrived, the
// connection is dropped without an answer.
constexpr int kReadLimitMillis = 10000;
constexpr std::size_t kRequestLimit = 1 << 20;

// Waits until `fd` is readable or the server shuts down; false on shutdown
// or time-out.
bool wait_readable(int fd, int wake_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // True only when fd is ready and the wake pipe is not. The pipe is never drained, so after
    // shutdown every later wait returns false at once. A hang-up on fd also counts as ready, so
    // the read that follows sees the end.
    return n > 0 && (fds[1].revents == 0) && (fds[0].revents != 0);
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; a failed or zero
    // send just gives up.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string response(int status, std::string_view reason, std::string_view type, std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += "Content-Type: " + std::string(type) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Content-Length plus Connection: close tell the client exactly where the body ends.
  text += "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel for a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "loopback server: " << std::strerror(errno);
    // On failure port_ stays 0 and no acceptor starts, which is why the destructor checks
    // joinable.
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  (void)!::write(wake_pipe_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is joined first, so no new connection thread can be added while these are joined.
  for (auto& connection : connections_) connection.join();
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::set_page(const std::string& path, std::string html) {
  std::lock_guard lock(mutex_);
  pages_[path] = std::move(html);
}

std::optional<nlohmann::json> LoopbackHttpServer::wait_for_report(std::string_view kind,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::size_t skipped) {
  std::unique_lock lock(mutex_);
  std::optional<nlohmann::json> found;
  reports_changed_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& report : reports_) {
      // Compared, not converted: a report whose kind is not text is no match.
      if (report.is_object() && report.contains("kind") && report["kind"] == std::string(kind) &&
          seen++ == skipped) {
        found = report;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<nlohmann::json> LoopbackHttpServer::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void LoopbackHttpServer::accept_loop() {
  while (wait_readable(listen_fd_, wake_pipe_[0], -1)) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A browser may open a connection and send nothing on it for a while,
    // so each connection gets its own thread.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve_connection(fd);
      close(fd);
    });
  }
}

void LoopbackHttpServer::serve_connection(int fd) {
  std::string request;
  std::size_t header_end = std::string::npos;
  std::size_t wanted = 0;
  char buffer[16384];
  for (;;) {
    // Stops once headers, the blank line and Content-Length body bytes are in, e.g. header_end 100
    // and wanted 5 need 109 bytes.
    if (header_end != std::string::npos && request.size() >= header_end + 4 + wanted) break;
    if (request.size() > kRequestLimit || !wait_readable(fd, wake_pipe_[0], kReadLimitMillis)) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
    if (header_end == std::string::npos) {
      header_end = request.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      std::string headers = request.substr(0, header_end);
      for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = headers.find("\r\ncontent-length:");
      // 17 is the length of "\r\ncontent-length:"; strtoul skips the spaces after it. Without the
      // header, wanted stays 0.
      if (at != std::string::npos) wanted = std::strtoul(headers.c_str() + at + 17, nullptr, 10);
    }
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string method = line.substr(0, first_space);
  std::string path = line.substr(first_space + 1, second_space - first_space - 1);
  // "GET /a?x=1 HTTP/1.1" gives method GET and path /a.
  path = path.substr(0, path.find('?'));
  // Bytes beyond the announced body length are ignored.
  write_all(fd, answer(method, path, request.substr(header_end + 4, wanted)));
}

std::string LoopbackHttpServer::answer(const std::string& method, const std::string& path, const std::string& body) {
  if (method == "POST" && path == "/report") {
    auto report = nlohmann::json::parse(body, nullptr, false);
    {
      std::lock_guard lock(mutex_);
      // A body that is not JSON is kept as a JSON string, so it still shows up in reports().
      reports_.push_back(report.is_discarded() ? nlohmann::json(body) : std::move(report));
    }
    reports_changed_.notify_all();
    return response(200, "OK", "text/plain", "");
  }
  if (method == "GET") {
    std::lock_guard lock(mutex_);
    // Only an exact path match is served; anything else falls through to 404.
    if (auto page = pages_.find(path); page != pages_.end()) {
      return response(200, "OK", "text/html; charset=utf-8", page->second);
    }
  }
  return response(404, "Not Found", "text/plain", "not found");
}

}  // namespace brimvale::testing
