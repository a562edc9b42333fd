/*
 * Builds the machine report and the doctor list for the pages. get_system_info fills a SystemInfo
 * from the platform name, the install look-ups, the command-line interface's "--version" answer
 * and the private runtime's version. run_doctor builds the installation, runtime, config-file and
 * env-file items in that order, and appends the gateway's own doctor only when the installation
 * item passed. The two command entry points convert the results to ordered_json, so keys come out
 * in the order to_json inserts them.
 */
#include "commands/diagnostics/system_report.h"

#include <fmt/format.h>

#include "commands/diagnostics/cli_output.h"
#include "support/log.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::ordered_json;

constexpr auto kTarget = log::target::kDiagnostics;
// Written into every SystemInfo as is; the architecture is never probed.
constexpr const char* kArch = "x86_64";

// Only the runtime path from get_node_path is asked, with no fallback to a bare "node" on the
// search path. A missing path or a failed version run both give none.
std::optional<std::string> private_runtime_version() {
  const auto node = utils::get_node_path();
  if (!node) return std::nullopt;
  auto version = utils::program_version(*node);
  if (!version.ok()) return std::nullopt;
  return *version;
}

// Passes when either the global interface or the bundle entry was found. For example, global=false
// and bundle=true passes with the "(内置模式)" message, and false/false fails with the install hint.
DiagnosticItem installation_item(bool global, bool bundle) {
  DiagnosticItem item{"Brimvale 安装", global || bundle, "Brimvale 已安装", std::nullopt};
  if (!global && bundle) item.message = "Brimvale 已安装 (内置模式)";
  if (!item.passed) {
    item.message = "Brimvale 未安装";
    item.suggestion = "运行: npm install -g brimvale";
  }
  return item;
}

DiagnosticItem node_item() {
  // On success the item's message is the version text itself.
  if (auto version = private_runtime_version()) return {"Node.js", true, *version, std::nullopt};
  return {"Node.js", false, "未安装", "请安装 Node.js 22+"};
}

DiagnosticItem config_file_item() {
  const std::string path = utils::config_file_path();
  if (utils::path_exists(path)) return {"配置文件", true, fmt::format("配置文件存在: {}", path), std::nullopt};
  return {"配置文件", false, "配置文件不存在", "运行 brimvale 初始化配置"};
}

// Creates the state directory and an empty env file when the file is
// missing; a failure there changes nothing of the item.
DiagnosticItem env_file_item() {
  const std::string path = utils::env_file_path();
  // The write's result is discarded, so the item passes and names the path even when creating the
  // file failed.
  if (!utils::path_exists(path)) (void)utils::write_file_with_dirs(path, "");
  return {"环境变量", true, fmt::format("环境变量文件: {}", path), std::nullopt};
}

DiagnosticItem gateway_doctor_item() {
  const auto run = utils::run_cli_command({"doctor"});
  // A failed run still yields a message, because its error text takes the output's place. Passing
  // depends only on whether the cleaned text contains "invalid".
  std::string report = strip_csi_sequences(run.ok() ? *run : run.error());
  const bool passed = report.find("invalid") == std::string::npos;
  return {"Brimvale Doctor", passed, std::move(report), std::nullopt};
}

}  // namespace

void to_json(ordered_json& out, const SystemInfo& info) {
  out = ordered_json::object();
  out["os"] = info.os;
  out["os_version"] = info.os_version;
  out["arch"] = info.arch;
  out["brimvale_installed"] = info.brimvale_installed;
  out["brimvale_version"] = shell::optional_json(info.brimvale_version);
  out["node_version"] = shell::optional_json(info.node_version);
  out["config_dir"] = info.config_dir;
}

void to_json(ordered_json& out, const DiagnosticItem& item) {
  out = ordered_json::object();
  out["name"] = item.name;
  out["passed"] = item.passed;
  out["message"] = item.message;
  out["suggestion"] = shell::optional_json(item.suggestion);
}

SystemInfo get_system_info() {
  SystemInfo info;
  info.os = utils::platform_name();
  info.os_version = "unknown";
  info.arch = kArch;
  log::info(kTarget, "[系统信息] 获取系统信息...");
  log::info(kTarget, "[系统信息] OS: {}, Arch: {}", info.os, info.arch);

  // In bundle mode the private runtime alone is enough to count as installed.
  if (utils::bundle_entry()) {
    // Both look-ups run, so both log their findings.
    const bool runtime = utils::get_node_path().has_value();
    const bool installed_elsewhere = utils::find_cli_executable().has_value();
    info.brimvale_installed = runtime || installed_elsewhere;
  } else {
    info.brimvale_installed = utils::find_cli_executable().has_value();
  }
  if (info.brimvale_installed) {
    // The version is asked only once something counts as installed. A failed run leaves it empty,
    // and a successful answer is stored untrimmed.
    if (auto version = utils::run_cli_command({"--version"}); version.ok()) info.brimvale_version = *version;
  }
  info.node_version = private_runtime_version();
  info.config_dir = utils::state_dir();
  return info;
}

std::vector<DiagnosticItem> run_doctor() {
  log::info(kTarget, "[诊断] 开始运行系统诊断...");
  log::info(kTarget, "[诊断] 检查 Brimvale 安装状态...");
  const bool global = utils::find_cli_executable().has_value();
  const bool bundle = utils::bundle_entry().has_value();
  // Installation must be the first item, because the doctor step below reads items.front().
  std::vector<DiagnosticItem> items{installation_item(global, bundle)};
  log::info(kTarget, "[诊断] Brimvale 安装: {} (global={}, bundle={})", items.front().passed ? "✓" : "✗", global,
            bundle);
  items.push_back(node_item());
  items.push_back(config_file_item());
  items.push_back(env_file_item());
  // The list therefore holds four items, or five when installation passed.
  if (items.front().passed) items.push_back(gateway_doctor_item());
  return items;
}

shell::CommandOutcome get_system_info_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(get_system_info()));
}

shell::CommandOutcome run_doctor_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(run_doctor()));
}

}  // namespace brimvale::diagnostics
