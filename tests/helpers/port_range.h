// A block of loopback ports that only this test process uses: for the
// client's gateway (BRIMVALE_TEST_GATEWAY_PORTS) or a supervisor's port
// range. The client scans its whole range for a running gateway to adopt, so
// two parallel tests must never get overlapping ranges, even before either
// has a listener: each block is claimed through an abstract Unix socket name
// that the kernel releases when the process ends, and every port of it is
// checked to be free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brimvale::testing {

class PortRange {
 public:
  // Every block has this many ports; a range asks for at most that many.
  static constexpr std::uint16_t kBlockWidth = 16;

  // Claims a free block for `count` ports (1..kBlockWidth) below the kernel's
  // ephemeral range and away from the client's real range; none when every
  // block is taken or `count` is out of range.
  static std::unique_ptr<PortRange> reserve(std::uint16_t count);
  ~PortRange();
  PortRange(const PortRange&) = delete;
  PortRange& operator=(const PortRange&) = delete;

  std::uint16_t low() const { return low_; }
  std::uint16_t high() const { return static_cast<std::uint16_t>(low_ + count_ - 1); }
  std::uint16_t count() const { return count_; }
  bool contains(std::uint32_t port) const { return port >= low_ && port <= high(); }
  // "LOW:COUNT", the form BRIMVALE_TEST_GATEWAY_PORTS takes.
  std::string setting() const;
  // The block's number (unique among claimed blocks), to spread X display
  // numbers.
  int block_index() const { return block_index_; }

 private:
  PortRange(std::uint16_t low, std::uint16_t count, int claim_fd, int block_index)
      : low_(low), count_(count), claim_fd_(claim_fd), block_index_(block_index) {}
  std::uint16_t low_;
  std::uint16_t count_;
  int claim_fd_;
  int block_index_;
};

// A block claimed for the rest of this test process (each call claims
// another), for code that only needs the numbers.
const PortRange& reserve_ports_for_process(std::uint16_t count);

}  // namespace brimvale::testing
