// A small HTTP/1.1 server on 127.0.0.1 for end-to-end tests: it stands in
// for the gateway's origin (or a foreign loopback origin) and serves fixed
// pages. Pages report back by POSTing a JSON object to /report; tests wait
// for a report by its "kind". Every answer closes its connection.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brimvale::testing {

class LoopbackHttpServer {
 public:
  // Listens on a port the kernel picks; fails the test when it cannot.
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}".
  std::string origin() const;

  // Serves `html` as text/html for GET `path` (the query is ignored).
  void set_page(const std::string& path, std::string html);

  // The first report whose "kind" equals `kind` after the first `skipped`
  // ones of that kind, waiting up to `timeout`.
  std::optional<nlohmann::json> wait_for_report(std::string_view kind, std::chrono::milliseconds timeout,
                                                std::size_t skipped = 0);
  // Every report received so far, in arrival order.
  std::vector<nlohmann::json> reports() const;

 private:
  void accept_loop();
  void serve_connection(int fd);
  std::string answer(const std::string& method, const std::string& path, const std::string& body);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};  // written on shutdown: every wait ends
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable reports_changed_;
  std::map<std::string, std::string> pages_;
  std::vector<nlohmann::json> reports_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace brimvale::testing
