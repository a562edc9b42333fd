#include "gateway/spawn.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <random>
#include <system_error>
#include <thread>

#include "support/debug_text.h"
#include "gateway/discovery.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "gateway/stop.h"
#include "platform/posix/files.h"
#include "platform/posix/listeners.h"
#include "platform/posix/sockets.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/time_format.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"
#include "utils/shell/session_token.h"

namespace brimvale::gateway {

namespace fs = std::filesystem;
using json_file::Json;

namespace {

constexpr auto kTarget = log::target::kGateway;
constexpr auto kShell = log::target::kShell;

// ---- the start-up state record ----

std::optional<std::string> optional_text(const Json& value, bool& ok) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) ok = false;
  return ok ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// An unsigned integer no larger than `max` (never a float or a negative one).
std::optional<std::uint64_t> bounded_integer(const Json& value, std::uint64_t max) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    return std::nullopt;
  }
  auto number = value.get<std::uint64_t>();
  if (number > max) return std::nullopt;
  return number;
}

// Fills the record from the six values in declaration order.
Result<GatewayStartupStateRecord> record_from_values(const Json* run_id, const Json* pid, const Json* port,
                                                      const Json* state, const Json* phase, const Json* error) {
  static const Json kNull;
  if (run_id == nullptr || port == nullptr || state == nullptr) return make_error("missing field");
  if (!run_id->is_string() || !state->is_string()) return make_error("invalid type");
  GatewayStartupStateRecord record;
  record.run_id = run_id->get<std::string>();
  record.state = state->get<std::string>();
  auto port_value = bounded_integer(*port, 0xFFFF);
  if (!port_value) return make_error("invalid port");
  record.port = static_cast<std::uint16_t>(*port_value);
  const Json& pid_value = pid ? *pid : kNull;
  if (!pid_value.is_null()) {
    auto number = bounded_integer(pid_value, 0xFFFFFFFFu);
    if (!number) return make_error("invalid pid");
    record.pid = static_cast<std::uint32_t>(*number);
  }
  bool ok = true;
  record.phase = optional_text(phase ? *phase : kNull, ok);
  record.error = optional_text(error ? *error : kNull, ok);
  if (!ok) return make_error("invalid type");
  return record;
}

// ---- the process start ----

// Opens a log file for the child: the header is appended first; a file that
// cannot be opened sends the stream to the null device.
posix::OutputTarget log_target(const fs::path& file, const std::string& header, std::string_view warn_format) {
  if (auto appended = posix::append_to_file(file, header); !appended) {
    log::warn(kShell, fmt::runtime(warn_format), appended.error());
    return posix::OutputTarget::null();
  }
  return posix::OutputTarget::append_to(file);
}

// What a start reads from the state folder. Read before the child mutex is
// taken: the tray's quit waits for that mutex on the main thread, so no file
// is read while it is held.
struct StateFileReads {
  std::string bind_mode;
  std::optional<ProxySettings> proxy;
  utils::EnvMap env_file;
  std::string token;
};

StateFileReads read_state_files() {
  StateFileReads reads;
  const std::string state_dir = utils::state_dir();
  // Bind mode and proxy, read anew on every start.
  reads.bind_mode =
      bind_mode_from_desktop_settings(posix::read_file(state_dir + "/desktop.json").value_or(std::string()));
  reads.proxy = proxy_settings_from_config(posix::read_file(utils::config_file_path()).value_or(std::string()));
  reads.env_file = utils::load_env_file();
  reads.token = utils::session_gateway_token();
  return reads;
}

// Steps of the process start proper (the "[Shell]" part of a spawn).
Result<posix::ChildProcess> start_gateway_process(std::uint16_t port, const std::string& run_id,
                                                  StateFileReads reads) {
  log::info(kShell, "[Shell] 后台启动 brimvale gateway (with handle), 端口: {}...", port);
  std::string state_dir = utils::state_dir();

  const std::string& bind_mode = reads.bind_mode;
  log::info(kShell, "[Shell] Gateway 绑定模式: {} (lanAccess={})", bind_mode, bind_mode == "lan");
  const std::optional<ProxySettings>& proxy = reads.proxy;
  if (proxy) {
    auto redacted = [](const std::optional<std::string>& value) {
      return debug_text::debug_optional(value ? std::optional<std::string>(redact::text(*value)) : std::nullopt);
    };
    log::info(kShell, "[Shell] 代理已启用: http={}, https={}, no_proxy={}", redacted(proxy->http),
              redacted(proxy->https), redacted(proxy->no_proxy));
  }

  GatewayEnvironmentInputs inputs;
  inputs.env_file = std::move(reads.env_file);
  log::info(kShell, "[Shell] 已加载 {} 个环境变量", inputs.env_file.size());

  std::optional<std::string> npm_bin;
  if (auto npm_dir = utils::npm_global_dir()) {
    // Folders in the state directory are the user's alone (mode 0700).
    (void)posix::create_private_directories(*npm_dir);
    inputs.npm_prefix = utils::npm_global_dir_text();
    log::info(kShell, "[Shell] NPM_CONFIG_PREFIX={}", inputs.npm_prefix.value_or(npm_dir->string()));
    npm_bin = utils::npm_global_bin_dir_text();
  }

  auto node = utils::get_node_path();
  auto entry = utils::bundle_entry();
  if (!node || !entry) {
    log::warn(kShell, "[Shell] 生产模式下 bundle 模式不可用（Node.js 或 entry 缺失），不回退到全局 brimvale");
    return make_error(utils::kBundleUnavailable);
  }
  log::info(kShell, "[Shell] bundle 模式启动 gateway: node={}, entry={}, dir={}", *node, entry->entry_script,
            entry->package_dir);

  std::optional<std::string> runtime_dir;
  if (fs::path parent = fs::path(*node).parent_path(); !parent.empty()) runtime_dir = parent.string();
  inputs.path_value = utils::cli_path_value(runtime_dir, npm_bin, utils::path_env());
  inputs.token = std::move(reads.token);
  inputs.port = port;
  inputs.state_dir = state_dir;
  inputs.run_id = run_id;
  std::error_code ec;
  fs::path plugins = fs::path(entry->package_dir) / "dist" / "extensions";
  if (fs::is_directory(plugins, ec)) inputs.bundled_plugins_dir = plugins.string();
  inputs.compile_cache_dir = (fs::path(state_dir) / "v8-compile-cache").string();
  (void)posix::create_private_directories(inputs.compile_cache_dir);
  inputs.proxy = proxy;
  // The gateway's daily log goes to TMPDIR: a folder of ours, not the shared
  // /tmp where another user could make the folder or link the file.
  if (auto temp_dir = utils::gateway_temp_dir()) {
    inputs.temp_dir = temp_dir->string();
  } else {
    log::warn(kShell, "[Shell] 无法创建 gateway 临时目录: {}", temp_dir.error());
  }

  posix::SpawnOptions options;
  options.program = *node;
  options.args = gateway_arguments(entry->entry_script, port, bind_mode);
  options.working_dir = fs::path(entry->package_dir);
  options.environment = gateway_environment(inputs);
  if (proxy) {
    // The values may carry user and password: the log shows them masked.
    if (proxy->http) log::info(kShell, "[Shell] 设置代理: HTTP_PROXY={}", redact::text(*proxy->http));
    if (auto https = proxy->https ? proxy->https : proxy->http) {
      log::info(kShell, "[Shell] 设置代理: HTTPS_PROXY={}", redact::text(*https));
    }
    if (proxy->no_proxy) log::info(kShell, "[Shell] 设置代理: NO_PROXY={}", redact::text(*proxy->no_proxy));
  }

  fs::path log_dir = gateway_log_dir();
  log::info(kShell, "[Shell] Gateway 日志目录: {}", log_dir.string());
  std::string header = start_header(time_format::local_date_time(time_format::now()), port);
  options.stdout_target = log_target(log_dir / "gateway.stdout.log", header, "[Shell] 无法创建 stdout 日志: {}");
  options.stderr_target = log_target(log_dir / "gateway.stderr.log", header, "[Shell] 无法创建 stderr 日志: {}");

  log::info(kShell, "[Shell] 启动 gateway 进程: {}", debug_text::debug_command(options.program, options.args));
  auto child = posix::spawn(std::move(options));
  if (!child) {
    log::warn(kShell, "[Shell] Gateway 启动失败 (bundle 模式): {}", child.error());
    return make_error(fmt::format("启动失败 (node={}, entry={}): {}", *node, entry->entry_script, child.error()));
  }
  log::info(kShell, "[Shell] Gateway 进程已启动, PID: {}, 端口: {}", child->pid(), port);
  return child;
}

// Finishes a spawn that found a gateway to adopt: the stored handle (an
// exited child, or none) is dropped without ending anything.
std::uint16_t finish_with_adopted(GatewayManager& manager, std::uint16_t port) {
  std::lock_guard lock(manager.child_mutex);
  manager.child.reset();
  manager.set_run_id(std::nullopt);
  return port;
}

// The take-over check: the state file shows a gateway starting on the default
// port, and that port's listener is the process that wrote it and a gateway
// discovery may adopt (the wait below would never end for another one).
bool gateway_starting_on_default_port(const Timing& timing) {
  auto text = posix::read_file(startup_state_file());
  if (!text) return false;
  auto record = read_gateway_startup_state_record(*text);
  if (!record || record->state != "starting" || record->port != timing.default_port || !record->pid) return false;
  auto listener = listening_pid(timing.default_port);
  return listener && *listener == *record->pid &&
         is_gateway_process(static_cast<pid_t>(*listener), timing.default_port);
}

}  // namespace

Result<GatewayStartupStateRecord> read_gateway_startup_state_record(std::string_view text) {
  auto parsed = json_file::parse_reporting_duplicates(text);
  if (!parsed) return make_error(parsed.error());
  static const std::vector<std::string> kMembers = {"runId", "pid", "port", "state", "phase", "error"};
  for (const auto& pointer : parsed->duplicate_members) {
    for (const auto& member : kMembers) {
      if (pointer == "/" + member) return make_error("duplicate field `" + member + "`");
    }
  }
  const Json& value = parsed->value;
  if (value.is_array()) {
    if (value.size() != kMembers.size()) return make_error("invalid length");
    return record_from_values(&value[0], &value[1], &value[2], &value[3], &value[4], &value[5]);
  }
  if (!value.is_object()) return make_error("invalid type");
  auto member = [&value](const char* name) -> const Json* {
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  return record_from_values(member("runId"), member("pid"), member("port"), member("state"), member("phase"),
                            member("error"));
}

fs::path startup_state_file() { return utils::gateway_startup_state_path(); }

std::string make_run_id() {
  long long millis = time_format::unix_millis();
  std::random_device random;  // the operating system's generator
  std::uint64_t number = (static_cast<std::uint64_t>(random()) << 32) | random();
  return fmt::format("{}-{:016x}", millis < 0 ? 0 : millis, number);
}

fs::path gateway_log_dir() {
  if (const char* value = std::getenv("BRIMVALE_GATEWAY_LOG_DIR"); value && utf8::is_valid(value)) {
    return fs::path(value);
  }
  fs::path dir = utils::logs_dir();
  (void)posix::create_private_directories(dir);
  return dir;
}

std::string start_header(std::string_view local_time, std::uint16_t port) {
  return fmt::format("\n--- gateway start {} (port {}) ---\n", local_time, port);
}

std::string bind_mode_from_desktop_settings(std::string_view desktop_json_text) {
  auto parsed = json_file::parse(desktop_json_text);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("lanAccess");
    if (it != parsed->end() && it->is_boolean() && it->get<bool>()) return "lan";
  }
  return "loopback";
}

std::optional<ProxySettings> proxy_settings_from_config(std::string_view config_text) {
  auto parsed = json_file::parse(config_text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto proxy = parsed->find("proxy");
  if (proxy == parsed->end() || !proxy->is_object()) return std::nullopt;
  auto enabled = proxy->find("enabled");
  if (enabled == proxy->end() || !enabled->is_boolean() || !enabled->get<bool>()) return std::nullopt;
  auto text_member = [&proxy](const char* name) -> std::optional<std::string> {
    auto it = proxy->find(name);
    if (it == proxy->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  return ProxySettings{text_member("http"), text_member("https"), text_member("noProxy")};
}

std::vector<std::string> gateway_arguments(const std::string& entry_script, std::uint16_t port,
                                           const std::string& bind_mode) {
  return {"--no-deprecation", "--max-semi-space-size=64", entry_script, "gateway", "--port",
          std::to_string(port), "--bind", bind_mode, "--desktop-internal", "--force", "--allow-unconfigured"};
}

posix::EnvironmentList gateway_environment(const GatewayEnvironmentInputs& inputs) {
  posix::EnvironmentList env(inputs.env_file.begin(), inputs.env_file.end());
  auto set = [&env](std::string name, std::string value) { env.emplace_back(std::move(name), std::move(value)); };
  set("PATH", inputs.path_value);
  set("BRIMVALE_GATEWAY_TOKEN", inputs.token);
  set("BRIMVALE_DESKTOP", "1");
  set("BRIMVALE_NO_RESPAWN", "1");
  set("BRIMVALE_GATEWAY_PORT", std::to_string(inputs.port));
  set("BRIMVALE_STATE_DIR", inputs.state_dir);
  set("BRIMVALE_GATEWAY_STARTUP_RUN_ID", inputs.run_id);
  if (inputs.npm_prefix) set("NPM_CONFIG_PREFIX", *inputs.npm_prefix);
  if (inputs.bundled_plugins_dir) set("BRIMVALE_BUNDLED_PLUGINS_DIR", *inputs.bundled_plugins_dir);
  set("NODE_COMPILE_CACHE", inputs.compile_cache_dir);
  if (inputs.temp_dir) set("TMPDIR", *inputs.temp_dir);
  set("BRIMVALE_SKIP_GMAIL_WATCHER", "1");
  set("BRIMVALE_SKIP_BROWSER_CONTROL_SERVER", "1");
  set("BRIMVALE_SKIP_CANVAS_HOST", "1");
  set("BRIMVALE_SKIP_CRON", "1");
  if (inputs.proxy) {
    const ProxySettings& proxy = *inputs.proxy;
    if (proxy.http) {
      set("HTTP_PROXY", *proxy.http);
      set("http_proxy", *proxy.http);
    }
    if (auto https = proxy.https ? proxy.https : proxy.http) {
      set("HTTPS_PROXY", *https);
      set("https_proxy", *https);
    }
    if (proxy.no_proxy) {
      set("NO_PROXY", *proxy.no_proxy);
      set("no_proxy", *proxy.no_proxy);
    }
  }
  return env;
}

Result<std::uint16_t> choose_free_port(const Timing& timing) {
  for (int candidate = timing.port_range_high; candidate >= timing.port_range_low; --candidate) {
    auto port = static_cast<std::uint16_t>(candidate);
    // Both binds are tried: a gateway with "--bind lan" needs 0.0.0.0 too.
    bool loopback_free = posix::can_bind("127.0.0.1", port);
    bool any_free = posix::can_bind("0.0.0.0", port);
    // A listener on [::1] or [::] alone leaves both binds free, yet no
    // gateway of ours could be trusted on a port it shares.
    bool unheard = posix::listening_socket_inodes(port).empty();
    if (loopback_free && any_free && unheard) {
      log::info(kShell, "[Shell] 找到可用端口: {}", port);
      return port;
    }
    log::info(kShell, "[Shell] 端口 {} 已被占用，尝试下一个", port);
  }
  log::warn(kShell, "[Shell] 在 {}-{} 范围内未找到可用端口", timing.port_range_low, timing.port_range_high);
  return make_error(fmt::format("在 {}-{} 范围内未找到可用端口", timing.port_range_low, timing.port_range_high));
}

Result<std::uint16_t> spawn_gateway(GatewayManager& manager) {
  const Timing& timing = manager.timing();
  // A stop that lands after this point cancels the spawn (checked under the
  // child mutex below).
  const std::uint64_t generation_at_start = manager.generation.load();

  // 1. A live child already supervised.
  {
    std::lock_guard lock(manager.child_mutex);
    if (child_running(manager)) {
      log::info(kTarget, "[Gateway] 进程句柄已在追踪运行状态中，拦截并发启动");
      return manager.port.load();
    }
  }

  // 2. A healthy gateway that is already running.
  if (auto port = discover_existing_gateway(manager)) return finish_with_adopted(manager, *port);

  // 3-4. A gateway starting on the default port: wait until it can be
  // adopted or is gone.
  if (gateway_starting_on_default_port(timing)) {
    log::info(kTarget, "[Gateway] 端口 {} 有 brimvale gateway 正在启动，等待就绪后接管...", timing.default_port);
    const std::uint64_t generation = manager.generation.load();
    while (true) {
      std::this_thread::sleep_for(timing.takeover_poll);
      if (manager.suppress_restart.load() || manager.generation.load() != generation) {
        log::info(kTarget, "[Gateway] 等待端口 {} 就绪期间收到取消信号", timing.default_port);
        return start_cancelled_error();
      }
      if (auto port = discover_existing_gateway(manager)) return finish_with_adopted(manager, *port);
      if (!listening_pid(timing.default_port)) break;
    }
    log::info(kTarget, "[Gateway] 端口 {} 监听进程已退出，继续启动新进程", timing.default_port);
  }

  // The state files, read before the lock below.
  StateFileReads reads = read_state_files();

  // 5. From here on the child mutex is held until the spawn returns.
  std::lock_guard lock(manager.child_mutex);
  if (manager.suppress_restart.load() || manager.generation.load() != generation_at_start) {
    log::info(kTarget, "[Gateway] 启动前收到停止请求，取消本次启动");
    return start_cancelled_error();
  }
  if (child_running(manager)) {
    log::info(kTarget, "[Gateway] 重新获取锁后发现已有存活进程，拦截重复启动");
    return manager.port.load();
  }
  log::info(kTarget, "[Gateway] 启动 gateway 进程...");

  // 7-9. Port and run id.
  auto port = choose_free_port(timing);
  if (!port) return port;
  if (*port != timing.default_port) {
    log::info(kTarget, "[Gateway] 默认端口 {} 被占用，使用端口 {}", timing.default_port, *port);
  }
  std::string run_id = make_run_id();

  // 10-22. The process.
  auto child = start_gateway_process(*port, run_id, std::move(reads));
  if (!child) return make_error("启动 gateway 失败: " + child.error());

  // 24. Record it.
  log::info(kTarget, "[Gateway] gateway 进程已启动, PID: {}, 端口: {}", child->pid(), *port);
  set_gateway_port(manager, *port);
  manager.adopted.store(false);
  manager.set_adopted_pid(std::nullopt);
  manager.set_run_id(run_id);
  withdraw_gateway_trust(manager);  // trusted again once this child is ready
  save_last_port(*port);
  manager.child = std::move(*child);  // an exited predecessor is dropped (and reaped)
  return *port;
}

Result<std::uint16_t> ensure_started(GatewayManager& manager) {
  if (gateway_alive(manager)) {
    if (supervised_gateway_ready(manager)) {
      log::info(kTarget, "[Gateway] 已有健康的 gateway 子进程，复用当前实例");
      return manager.port.load();
    }
    log::warn(kTarget, "[Gateway] 检测到半活 gateway 实例，显式启动前先执行自愈重启");
    stop_gateway_process(manager);
    std::this_thread::sleep_for(manager.timing().restart_pause);
  }
  return spawn_gateway(manager);
}

}  // namespace brimvale::gateway
