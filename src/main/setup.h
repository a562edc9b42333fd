// The set-up hook: runs once on the main thread when the run loop is ready
// and the window "main" shows the splash page. In this order it registers
// the updater, finds the gateway package and publishes it in
// BRIMVALE_GATEWAY_BUNDLE_DIR, registers the shared records, builds the tray,
// hides the window for a start at log-in, clears the browsing data of a fresh
// installation and starts the health loop and the first gateway start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway_manager.h"
#include "gateway/health_loop.h"
#include "shell/app_handle.h"
#include "shell/updater/updater.h"
#include "support/result.h"

namespace brimvale::app {

// True at the first argument (the program path included) that is exactly
// "--minimized".
bool has_minimized_arg(const std::vector<std::string>& args);

// The gateway package directory: <resources>/gateway-bundle when it exists,
// else <executable dir>/gateway-bundle when it exists, else the working
// directory (empty when unknown), each choice with its log line. The answer
// has a leading "\\?\" removed.
std::string find_gateway_bundle_dir(const std::optional<std::filesystem::path>& resource_dir,
                                    const std::optional<std::filesystem::path>& executable_dir,
                                    const std::optional<std::filesystem::path>& working_dir);

struct SetupOptions {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> executable_dir;
  std::optional<std::filesystem::path> working_dir;
  gateway::Timing gateway_timing;
  // Registered for the health loop when set (a test build shortens it).
  std::optional<gateway::HealthLoopTiming> health_timing;
  bool start_gateway_threads = true;
  // The updater's options besides the running version (tests trust their
  // own certificate authority and shorten the stall limit).
  updater::UpdaterOptions updater;
};

Status setup_app(const shell::AppHandle& app, const SetupOptions& options);

}  // namespace brimvale::app
