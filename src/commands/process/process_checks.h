// Questions about the gateway that change nothing: its version, whether a
// port is taken, and whether the gateway package and its private runtime are
// installed. None of them fails; every failure reads as "no" (or null).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/app_handle.h"

namespace brimvale::process_commands {

// The trimmed output of the command-line interface's "--version", or none
// when the run fails (logged at debug).
std::optional<std::string> get_brimvale_version();

// For the gateway's own port: whether "health --timeout 2000" succeeds. For
// any other port: whether 127.0.0.1:`port` accepts a connection within
// `connect_timeout` (500 ms).
bool check_port_in_use(const shell::AppHandle& app, std::uint16_t port,
                       std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(500));

// BRIMVALE_GATEWAY_BUNDLE_DIR is set, is UTF-8 and holds brimvale.mjs or
// dist/entry.js, and the private runtime exists.
bool check_brimvale_installed();

}  // namespace brimvale::process_commands
