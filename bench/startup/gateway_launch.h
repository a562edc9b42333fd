// How a client started its gateway, read from /proc, so a benchmark can start
// the same gateway again for a bare window beside the client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/process.h"

namespace brimvale::bench {

struct GatewayLaunch {
  std::vector<std::string> argv;
  posix::EnvironmentList environment;
  std::uint16_t port = 0;
};

// The running gateway process `pid`'s command line, environment and
// "--port"; none when it has ended or names no port.
std::optional<GatewayLaunch> gateway_launch_of(pid_t pid);

}  // namespace brimvale::bench
