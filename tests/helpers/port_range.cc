#include "port_range.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace brimvale::testing {
namespace {

// Below the kernel's ephemeral ports (32768 and up, where other tests' free
// ports come from) and below the client's real range (28700-28789).
constexpr std::uint16_t kLowestPort = 20000;
constexpr std::uint16_t kHighestPort = 28600;

bool tcp_port_free_on(std::uint16_t port, in_addr_t host) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As a listener binds: connections of earlier tests in TIME_WAIT do not count.
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Free for a loopback listener and for a "lan" one on every address.
bool tcp_port_free(std::uint16_t port) {
  return tcp_port_free_on(port, INADDR_LOOPBACK) && tcp_port_free_on(port, INADDR_ANY);
}

// Binds the abstract name "brimvale-test-ports-<block>"; -1 when another
// process holds it.
int claim_block(int block) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "brimvale-test-ports-" + std::to_string(block);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading NUL: abstract
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<PortRange> PortRange::reserve(std::uint16_t count) {
  if (count == 0 || count > kBlockWidth) return nullptr;
  const int blocks = (kHighestPort - kLowestPort) / kBlockWidth;
  // Parallel tests start at different blocks, so they rarely even try the same.
  const auto seed = static_cast<unsigned long>(getpid()) * 7919UL +
                    static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
  const int first = static_cast<int>(seed % static_cast<unsigned long>(blocks));
  for (int step = 0; step < blocks; ++step) {
    const int block = (first + step) % blocks;
    const int claim = claim_block(block);
    if (claim < 0) continue;
    const auto low = static_cast<std::uint16_t>(kLowestPort + block * kBlockWidth);
    bool all_free = true;
    for (std::uint16_t port = low; port < low + count && all_free; ++port) all_free = tcp_port_free(port);
    if (!all_free) {
      close(claim);
      continue;
    }
    return std::unique_ptr<PortRange>(new PortRange(low, count, claim, block));
  }
  return nullptr;
}

PortRange::~PortRange() { close(claim_fd_); }

std::string PortRange::setting() const { return std::to_string(low_) + ":" + std::to_string(count_); }

const PortRange& reserve_ports_for_process(std::uint16_t count) {
  static std::vector<std::unique_ptr<PortRange>> held;
  auto range = PortRange::reserve(count);
  if (!range) {
    ADD_FAILURE() << "no free block of " << count << " loopback ports";
    std::abort();
  }
  held.push_back(std::move(range));
  return *held.back();
}

}  // namespace brimvale::testing
