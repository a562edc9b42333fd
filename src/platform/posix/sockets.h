// Loopback TCP sockets for the supervisor's probes: a connect with a time-out,
// send and receive time-outs, a send that never raises SIGPIPE (MSG_NOSIGNAL),
// one bounded receive, a bind test used to find a free port, and a small
// listener for tests and stand-ins. Every descriptor is close-on-exec.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "support/result.h"

namespace brimvale::posix {

// An owned socket descriptor; closed when the object ends.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// Connects to 127.0.0.1:`port`, waiting at most `timeout`. The error is the
// system's text ("Connection refused (os error 111)"; a time-out reads
// "connection timed out").
Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

// SO_RCVTIMEO / SO_SNDTIMEO; a zero duration means "no time-out".
Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout);
Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout);

// Sends all of `bytes` (partial sends continue). A peer that has gone yields
// an error, never SIGPIPE.
Status send_all(Socket& socket, std::string_view bytes);

// One receive call of at most `max_bytes`. A connection shut down or reset by
// the peer yields the bytes received so far (possibly none), not an error.
Result<std::string> receive_once(Socket& socket, std::size_t max_bytes);

// True when a listener could be bound on `address`:`port` (SO_REUSEADDR set,
// so a port in TIME_WAIT after a stopped gateway counts as free). The
// listener is closed at once.
bool can_bind(std::string_view address, std::uint16_t port);

// A listening socket on `address`:`port` (port 0: any free port).
Result<Socket> listen_tcp(std::string_view address, std::uint16_t port, int backlog = 16);
// The local port a bound socket holds.
Result<std::uint16_t> local_port(const Socket& socket);
// Waits up to `timeout` for a connection on `listener`.
Result<Socket> accept_connection(Socket& listener, std::chrono::milliseconds timeout);

}  // namespace brimvale::posix
