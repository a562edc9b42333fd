// The set-up hook: runs once on the main thread when the run loop is ready
// and the window "main" shows the splash page. In this order it registers
// the updater, reports where the gateway package was found (published in
// BRIMVALE_GATEWAY_BUNDLE_DIR before the shell started), registers the shared
// records, builds the tray, hides the window for a start at log-in, clears
// the browsing data of a fresh installation and starts the health loop and
// the first gateway start.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway_manager.h"
#include "gateway/health_loop.h"
#include "shell/app_handle.h"
#include "shell/updater/updater.h"
#include "support/log.h"
#include "support/result.h"

namespace brimvale::app {

// True at the first argument (the program path included) that is exactly
// "--minimized".
bool has_minimized_arg(const std::vector<std::string>& args);

// The gateway package directory as text, and the log lines of its search,
// which set-up writes at its own step.
struct GatewayBundleDir {
  std::string text;
  std::vector<std::pair<log::Level, std::string>> search_log;
};

// <resources>/gateway-bundle when it exists, else <executable
// dir>/gateway-bundle when it exists, else the working directory (empty when
// unknown), each choice with its log line. The working directory is taken
// only when it, the runtime beside it and its entry script are trusted
// (posix::check_trusted_path: this user's or root's, closed to others);
// otherwise the text is empty, so every use answers "内置 brimvale 不可用".
// The text has a leading "\\?\" removed. Logs nothing itself.
GatewayBundleDir find_gateway_bundle_dir(const std::optional<std::filesystem::path>& resource_dir,
                                         const std::optional<std::filesystem::path>& executable_dir,
                                         const std::optional<std::filesystem::path>& working_dir);

// Sets BRIMVALE_GATEWAY_BUNDLE_DIR. setenv races with any other thread's
// getenv, so this runs before the shell starts threads (GTK and WebKit do).
void publish_gateway_bundle_dir(const GatewayBundleDir& bundle);

struct SetupOptions {
  std::vector<std::string> args;
  // Found and published before the shell started.
  GatewayBundleDir gateway_bundle;
  gateway::Timing gateway_timing;
  // Registered for the health loop when set (a test build shortens it).
  std::optional<gateway::HealthLoopTiming> health_timing;
  bool start_gateway_threads = true;
  // The updater's options besides the running version (tests trust their
  // own certificate authority and shorten the stall limit).
  updater::UpdaterOptions updater;
  // The updater's settings (endpoints, pubkey, install mode); the
  // application's own when unset (a test build names a local feed and key).
  std::optional<nlohmann::json> updater_settings;
  // Run once set-up is done; only a test build sets it (to watch its window).
  std::function<void(const shell::AppHandle&)> after_setup;
};

Status setup_app(const shell::AppHandle& app, const SetupOptions& options);

}  // namespace brimvale::app
