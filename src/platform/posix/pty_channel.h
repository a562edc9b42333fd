// The descriptors a terminal's master, readers and writers share: seen
// inside only by pty.cc and pty_io.cc; not part of the interface.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/unique_fd.h"

namespace brimvale::posix {

struct PtyChannel {
  UniqueFd master;
  UniqueFd closing;  // eventfd; readable for good once the master is closed

  void signal_closing() const {
    const std::uint64_t one = 1;
    // A full counter is still readable, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(closing.get(), &one, sizeof one);
  }
};

}  // namespace brimvale::posix
