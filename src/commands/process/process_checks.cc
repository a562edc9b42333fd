/*
 * Answers three questions about the gateway that change nothing: its version from the command-line
 * interface, whether a port is taken, and whether the bundle and the private runtime are present.
 * The port check picks its method by comparing the port with the gateway manager's current one.
 */
#include "commands/process/process_checks.h"

#include <cstdlib>
#include <filesystem>

#include "gateway/gateway_manager.h"
#include "gateway/probes.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::process_commands {

namespace {

constexpr auto kTarget = log::target::kProcess;

bool bundle_present() {
  const char* dir = std::getenv("BRIMVALE_GATEWAY_BUNDLE_DIR");
  // An unset, empty or non-UTF-8 variable counts as no bundle; either entry file is enough.
  if (dir == nullptr || *dir == '\0' || !utf8::is_valid(dir)) return false;
  const std::filesystem::path bundle(dir);
  return utils::path_exists(bundle / "brimvale.mjs") || utils::path_exists(bundle / "dist" / "entry.js");
}

}  // namespace

std::optional<std::string> get_brimvale_version() {
  log::info(kTarget, "[进程检查] 获取 Brimvale 版本...");
  const auto output = utils::run_cli_command({"--version"});
  if (!output.ok()) {
    log::debug(kTarget, "[进程检查] 获取版本失败: {}", output.error());
    return std::nullopt;
  }
  // An empty trimmed output is still returned as a version, not as none.
  std::string version(utf8::trim(output.value()));
  log::info(kTarget, "[进程检查] Brimvale 版本: {}", version);
  return version;
}

bool check_port_in_use(const shell::AppHandle& app, std::uint16_t port,
                       std::chrono::milliseconds connect_timeout) {
  log::info(kTarget, "[进程检查] 检查端口 {} 是否被占用...", port);
  const auto manager = app.state<gateway::GatewayManager>();
  // For the gateway's own port the health command decides with its own 2000 ms timeout, and
  // connect_timeout is not used.
  if (port == manager->port.load()) {
    log::debug(kTarget, "[进程检查] 使用 brimvale health 检查当前网关端口 {}...", port);
    const bool taken = utils::run_cli_command({"health", "--timeout", "2000"}).ok();
    log::info(kTarget, "[进程检查] 当前网关端口 {} 状态: {}", port, taken ? "被占用" : "空闲");
    return taken;
  }
  log::debug(kTarget, "[进程检查] 使用 TCP 连接检查端口 {}...", port);
  if (gateway::is_port_open(port, connect_timeout)) {
    log::info(kTarget, "[进程检查] 端口 {} 被占用", port);
    return true;
  }
  log::info(kTarget, "[进程检查] 端口 {} 空闲", port);
  return false;
}

bool check_brimvale_installed() {
  log::info(kTarget, "[进程检查] 检查 Brimvale 是否可用...");
  const bool bundle_ok = bundle_present();
  // The runtime is asked even when the package is missing.
  const bool node_ok = utils::get_node_path().has_value();
  if (bundle_ok && node_ok) {
    log::info(kTarget, "[进程检查] Brimvale 可用 (bundle 模式)");
    return true;
  }
  log::info(kTarget, "[进程检查] 生产模式下 bundle 不可用 (bundle_ok={}, node_ok={})", bundle_ok, node_ok);
  return false;
}

}  // namespace brimvale::process_commands
