// Starting the gateway: spawn_gateway is the only place that starts a gateway
// process, ensure_started the only way to reach it. spawn_gateway first makes
// sure nothing runs or starts already (a live child, a gateway discovery can
// adopt, a gateway the start-up state file shows starting on the default
// port), then, holding the child mutex until it returns, picks a free port,
// builds the command line and environment, writes the log headers, starts the
// private runtime and stores the new child.
//
// A stop wins over a spawn already under way: when, under the child mutex,
// `suppress_restart` is set or `generation` changed since the spawn began,
// the spawn answers "启动已取消" (of the kind kCancelled) and starts nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/gateway_manager.h"
#include "platform/posix/process.h"
#include "support/result.h"

namespace brimvale::gateway {

// The answer of a spawn that a later start, restart or stop overtook: its
// text, and the error that carries the kCancelled kind callers decide by.
inline constexpr const char* kStartCancelled = "启动已取消";
inline Error start_cancelled_error() { return make_error(kStartCancelled, ErrorKind::kCancelled); }

// True when a start was overtaken: its caller ends it as cancelled (an info
// line), never as a failure.
inline bool start_was_cancelled(const Result<std::uint16_t>& started) {
  return !started.ok() && started.error_kind() == ErrorKind::kCancelled;
}

// The record the gateway writes to gateway-startup-state.json while it starts.
struct GatewayStartupStateRecord {
  std::string run_id;               // "runId"
  std::optional<std::uint32_t> pid;  // "pid"
  std::uint16_t port = 0;           // "port"
  std::string state;                // "state": "starting", "failed", ...
  std::optional<std::string> phase;  // "phase"
  std::optional<std::string> error;  // "error"
};

// Strict reader: an object (unknown members ignored) or an array of the six
// values in declaration order; fails on a missing required member, a wrong
// type, an integer out of range, a duplicate member or trailing content.
Result<GatewayStartupStateRecord> read_gateway_startup_state_record(std::string_view text);

// The state directory's gateway-startup-state.json.
std::filesystem::path startup_state_file();

// "<unix millis>-<16 lowercase hex digits>", made once per spawn attempt.
std::string make_run_id();

// The gateway's log directory: BRIMVALE_GATEWAY_LOG_DIR when set (used as it
// is, not created; empty means the current directory), else the state
// directory's `logs`, created when missing.
std::filesystem::path gateway_log_dir();
// "\n--- gateway start {time} (port {port}) ---\n".
std::string start_header(std::string_view local_time, std::uint16_t port);

// "lan" when desktop.json's text is an object whose `lanAccess` is true.
std::string bind_mode_from_desktop_settings(std::string_view desktop_json_text);

// The proxy of brimvale.json when `proxy.enabled` is the JSON value true;
// each member only when it is a JSON string.
struct ProxySettings {
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::optional<std::string> no_proxy;
};
std::optional<ProxySettings> proxy_settings_from_config(std::string_view config_text);

// The gateway's arguments after the program, in order.
std::vector<std::string> gateway_arguments(const std::string& entry_script, std::uint16_t port,
                                           const std::string& bind_mode);

// What the gateway's environment is built from.
struct GatewayEnvironmentInputs {
  std::map<std::string, std::string> env_file;  // load_env_file
  std::string path_value;                       // PATH built for the gateway
  std::string token;
  std::uint16_t port = 0;
  std::string state_dir;
  std::string run_id;
  std::optional<std::string> npm_prefix;          // when the npm directory is known
  std::optional<std::string> bundled_plugins_dir;  // when dist/extensions exists
  std::string compile_cache_dir;
  std::optional<ProxySettings> proxy;
  // TMPDIR: the private folder (utils::gateway_temp_dir), set over any value
  // the env file or the client has; none when it could not be made.
  std::optional<std::string> temp_dir;
};
// The variables set on top of the inherited environment, in order (a later
// entry of a name replaces an earlier one).
posix::EnvironmentList gateway_environment(const GatewayEnvironmentInputs& inputs);

// Ports from the top of the range down: the first that binds on both
// 127.0.0.1 and 0.0.0.0, or the error "在 {}-{} 范围内未找到可用端口".
Result<std::uint16_t> choose_free_port(const Timing& timing);

// Starts a gateway, or finds one already running, and returns its port.
Result<std::uint16_t> spawn_gateway(GatewayManager& manager);

// A live gateway that answers "/ready" is reused; a live one that does not
// answer (half alive, or still starting for a start this one supersedes) is
// stopped and, after a pause, replaced; otherwise spawn_gateway runs. The
// stop increments `generation`, so the superseded start's wait ends as
// cancelled, and spawning stays serialised under the child mutex, so
// concurrent starts leave exactly one gateway.
Result<std::uint16_t> ensure_started(GatewayManager& manager);

}  // namespace brimvale::gateway
