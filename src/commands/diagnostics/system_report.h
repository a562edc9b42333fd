// What the pages learn about the machine: the system information (platform,
// whether and which gateway command-line interface and private runtime are
// there) and the doctor, a list of pass-or-fail items with hints that ends
// with the gateway's own doctor. Neither fails: every failed look-up or
// child process is a false flag, a null member or an item that did not pass.
//
// The doctor has one side effect: when the env file is missing it creates
// the state directory (0700) and an empty env file (0600).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::diagnostics {

struct SystemInfo {
  std::string os;                  // platform_name()
  std::string os_version;          // always "unknown"
  std::string arch;                // always "x86_64"
  bool brimvale_installed = false;
  std::optional<std::string> brimvale_version;  // "--version" output, untrimmed
  std::optional<std::string> node_version;      // the private runtime's, trimmed
  std::string config_dir;                       // state_dir()
};

struct DiagnosticItem {
  std::string name;
  bool passed = false;
  std::string message;
  std::optional<std::string> suggestion;
};

void to_json(nlohmann::ordered_json& out, const SystemInfo& info);
void to_json(nlohmann::ordered_json& out, const DiagnosticItem& item);

SystemInfo get_system_info();

// "Brimvale 安装", "Node.js", "配置文件", "环境变量", and "Brimvale Doctor"
// when the first passed.
std::vector<DiagnosticItem> run_doctor();

shell::CommandOutcome get_system_info_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome run_doctor_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::diagnostics
