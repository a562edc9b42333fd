/*
 * Wraps POSIX socket calls for loopback TCP probes. Functions that open a socket build the IPv4
 * address with ipv4_address, get a close-on-exec descriptor from new_tcp_socket, and turn errno
 * into the system's error text. Bounded waits go through poll_one, which connect_loopback and
 * accept_connection share, so a signal does not stretch a time-out. Send and receive time-outs are
 * socket options set through set_timeout_option. No state is kept between calls beyond the Socket
 * the caller owns.
 */
#include "platform/posix/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/files.h"

namespace brimvale::posix {

namespace {

// inet_pton needs a NUL-terminated string, so the view is copied first. It answers 1 only for a
// dotted quad, so "localhost" or an empty string becomes an error.
Result<sockaddr_in> ipv4_address(std::string_view address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1) {
    return make_error("invalid IPv4 address: " + text);
  }
  return addr;
}

Result<Socket> new_tcp_socket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(os_error_text(errno));
  return Socket(fd);
}

// Waits for `events` on `fd`, retrying after signals; 0 on time-out.
int poll_one(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd entry{fd, events, 0};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A passed deadline gives a wait of 0, so poll checks readiness once instead of blocking; a
    // negative value would wait forever. After EINTR the wait is recomputed from the same
    // deadline, so the total stays within `timeout`.
    int wait_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    int ready = ::poll(&entry, 1, wait_ms);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

Status set_timeout_option(Socket& socket, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  // Milliseconds are split into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
  // 500000.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(socket.fd(), SOL_SOCKET, option, &value, sizeof value) != 0) {
    return make_error(os_error_text(errno));
  }
  return {};
}

}  // namespace

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto addr = ipv4_address("127.0.0.1", port);
  if (!addr) return make_error(addr.error());
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  int fd = socket->fd();
  // The socket is non-blocking only during the connect, so poll can bound the wait. The saved
  // flags are restored once the connection is up.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_in)) != 0) {
    if (errno != EINPROGRESS) return make_error(os_error_text(errno));
    // Writability only means the attempt has finished. Its outcome is read from SO_ERROR, for
    // example ECONNREFUSED when nothing listens on the port.
    int ready = poll_one(fd, POLLOUT, timeout);
    if (ready < 0) return make_error(os_error_text(errno));
    if (ready == 0) return make_error("connection timed out");
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return make_error(os_error_text(errno));
    if (error != 0) return make_error(os_error_text(error));
  }
  ::fcntl(fd, F_SETFL, flags);
  return socket;
}

Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout_option(socket, SO_RCVTIMEO, timeout);
}

Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout_option(socket, SO_SNDTIMEO, timeout);
}

Status send_all(Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a peer that has gone into an EPIPE error. A partial send
    // shrinks the view and loops until every byte is out.
    ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::string> receive_once(Socket& socket, std::size_t max_bytes) {
  // The buffer starts at `max_bytes` and is cut to what arrived. recv answering 0 (an orderly
  // shutdown) yields an empty string. A receive time-out fails with EAGAIN, which is reported as
  // an error.
  std::string buffer(max_bytes, '\0');
  while (true) {
    ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno == EINTR) continue;
    // A connection the peer shut down or reset counts as an empty answer.
    if (errno == ECONNRESET || errno == ESHUTDOWN || errno == ENOTCONN) return std::string();
    return make_error(os_error_text(errno));
  }
}

bool can_bind(std::string_view address, std::uint16_t port) {
  auto addr = ipv4_address(address, port);
  if (!addr) return false;
  auto socket = new_tcp_socket();
  if (!socket) return false;
  // SO_REUSEADDR is set so that a port in TIME_WAIT still binds. The socket closes when `socket`
  // goes out of scope on return.
  int on = 1;
  ::setsockopt(socket->fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(socket->fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_in)) != 0) return false;
  // A listener, as the port test of the gateway's own listen would meet it.
  return ::listen(socket->fd(), 1) == 0;
}

Result<Socket> listen_tcp(std::string_view address, std::uint16_t port, int backlog) {
  auto addr = ipv4_address(address, port);
  if (!addr) return make_error(addr.error());
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  int on = 1;
  ::setsockopt(socket->fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(socket->fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_in)) != 0 ||
      ::listen(socket->fd(), backlog) != 0) {
    return make_error(os_error_text(errno));
  }
  return socket;
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return make_error(os_error_text(errno));
  }
  // For a listener made with port 0, this reports the port the system chose.
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

Result<Socket> accept_connection(Socket& listener, std::chrono::milliseconds timeout) {
  int ready = poll_one(listener.fd(), POLLIN, timeout);
  if (ready < 0) return make_error(os_error_text(errno));
  if (ready == 0) return make_error("accept timed out");
  // poll has already seen a pending connection, so accept4 is not expected to block past the
  // time-out.
  int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  return Socket(fd);
}

}  // namespace brimvale::posix
