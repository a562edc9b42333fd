/*
 * Checks whether the machine is ready to install: a runtime of major version 22 or later, the
 * gateway command-line interface or a bundle entry, and the state directory. detect_node tries the
 * runtime from get_node_path, then the bare "node", then the Linux places listed by
 * linux_node_candidates, and stops at the first answer that starts with "v". nvm_default_node
 * turns the nvm alias chain into the newest matching installed version. check_environment gathers
 * everything into an EnvironmentStatus, and check_environment_command serializes it with a fixed
 * key order.
 */
#include "commands/installer/environment_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/files.h"
#include "support/debug_text.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr auto kTarget = log::target::kInstaller;
// How many aliases nvm_default_node follows ("default" -> "lts/*" ->
// "lts/jod" -> "v22.11.0" takes three).
constexpr int kAliasSteps = 8;

// An unset variable and a set-but-empty one both read as none.
std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The version a candidate answered, when it looks like one.
std::optional<std::string> accepted_version(const Result<std::string>& answer) {
  // A failed run gives none, and so does output that does not start with "v" after trimming, such
  // as an error text.
  if (!answer.ok()) return std::nullopt;
  const std::string_view version = utf8::trim(*answer);
  if (version.empty() || !version.starts_with('v')) return std::nullopt;
  return std::string(version);
}

LinuxNodePlaces linux_places() {
  LinuxNodePlaces places;
  if (const auto home = posix::home_directory()) places.home = home->string();
  // A relative XDG_DATA_HOME is ignored, which lets linux_node_candidates fall back to
  // home/.local/share.
  if (auto data = environment_variable("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    places.xdg_data_home = data;
  }
  places.nvm_dir = environment_variable("NVM_DIR");
  return places;
}

// "v22.11.0" as {22, 11, 0}; none for anything else.
std::optional<std::array<unsigned long, 3>> installed_version(std::string_view name) {
  if (!name.starts_with('v')) return std::nullopt;
  name.remove_prefix(1);
  std::array<unsigned long, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Each part must start with a digit. Two dots are required, and nothing may follow the third
    // part, so "v22.11" and "v22.11.0-rc" both give none.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), parts[i]);
    if (error != std::errc() || end == name.data()) return std::nullopt;
    name.remove_prefix(static_cast<std::size_t>(end - name.data()));
    if (i + 1 < parts.size()) {
      if (!name.starts_with('.')) return std::nullopt;
      name.remove_prefix(1);
    }
  }
  if (!name.empty()) return std::nullopt;
  return parts;
}

// Whether "22", "v22.11" or "22.11.0" names `version`.
bool version_matches(std::string_view wanted, const std::array<unsigned long, 3>& version) {
  if (wanted.starts_with('v')) wanted.remove_prefix(1);
  for (std::size_t i = 0; i < version.size() && !wanted.empty(); ++i) {
    unsigned long part = 0;
    const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), part);
    if (error != std::errc() || end == wanted.data() || part != version[i]) return false;
    wanted.remove_prefix(static_cast<std::size_t>(end - wanted.data()));
    if (!wanted.empty()) {
      if (!wanted.starts_with('.')) return false;
      wanted.remove_prefix(1);
    }
  }
  return wanted.empty();
}

// The first line of an alias file, trimmed.
std::optional<std::string> read_alias(const fs::path& file) {
  auto text = posix::read_file(file);
  if (!text.ok()) return std::nullopt;
  // npos from find keeps the whole text when it has no line break.
  const std::string_view first_line = std::string_view(*text).substr(0, text->find('\n'));
  const std::string_view value = utf8::trim(first_line);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

void to_json(ordered_json& out, const EnvironmentStatus& status) {
  out = ordered_json::object();
  out["node_installed"] = status.node_installed;
  out["node_version"] = shell::optional_json(status.node_version);
  out["node_version_ok"] = status.node_version_ok;
  out["brimvale_installed"] = status.brimvale_installed;
  out["brimvale_version"] = shell::optional_json(status.brimvale_version);
  out["config_dir_exists"] = status.config_dir_exists;
  out["ready"] = status.ready;
  out["os"] = status.os;
}

// --- candidates ---

std::optional<std::string> nvm_default_node(const std::string& nvm_dir) {
  // Each alias file's first line either names a version or "node"/"stable", which ends the chain,
  // or names another alias file to follow. After kAliasSteps unresolved steps, or on any
  // unreadable or empty alias file, the result is none.
  const fs::path root(nvm_dir);
  std::string alias = "default";
  std::optional<std::string> wanted;
  for (int step = 0; step < kAliasSteps && !wanted; ++step) {
    // An alias names a file below alias/; never one outside it.
    if (alias.find("..") != std::string::npos || alias.starts_with('/')) return std::nullopt;
    const auto value = read_alias(root / "alias" / alias);
    if (!value) return std::nullopt;
    // A value made only of "v", digits and dots counts as a version, such as "v22.11.0" or "22";
    // "lts/jod" does not.
    const bool names_version = value->find_first_not_of("v0123456789.") == std::string::npos;
    if (names_version || *value == "node" || *value == "stable") {
      wanted = *value;
    } else {
      alias = *value;
    }
  }
  if (!wanted) return std::nullopt;
  // "node" and "stable" accept every installed version, so the newest one wins.
  const bool newest = *wanted == "node" || *wanted == "stable";

  std::optional<std::pair<std::array<unsigned long, 3>, fs::path>> best;
  std::error_code ec;
  // With the error_code overload an unreadable directory yields an empty range, so the loop simply
  // finds nothing.
  for (const auto& entry : fs::directory_iterator(root / "versions" / "node", ec)) {
    const auto version = installed_version(entry.path().filename().string());
    if (!version || (!newest && !version_matches(*wanted, *version))) continue;
    // std::array compares part by part, so with wanted "22" and installed v20.1.0, v22.9.3 and
    // v22.11.0, v22.11.0 wins because 11 > 9.
    if (!best || *version > best->first) best.emplace(*version, entry.path());
  }
  if (!best) return std::nullopt;
  // The binary's path is returned without checking that it exists; detect_node checks that itself.
  return (best->second / "bin" / "node").string();
}

std::vector<std::string> linux_node_candidates(const LinuxNodePlaces& places) {
  // The list's order is the search order, since detect_node takes the first candidate that exists
  // and answers.
  std::vector<std::string> candidates{"/usr/local/bin/node"};
  const std::optional<fs::path> home =
      places.home ? std::optional<fs::path>(*places.home) : std::nullopt;
  if (home) candidates.push_back((*home / ".volta" / "bin" / "node").string());
  // XDG_DATA_HOME wins over home/.local/share, and with neither available the fnm data candidate
  // is skipped.
  const std::optional<fs::path> data_home = places.xdg_data_home ? std::optional<fs::path>(*places.xdg_data_home)
                                            : home ? std::optional<fs::path>(*home / ".local" / "share")
                                                   : std::nullopt;
  if (data_home) candidates.push_back((*data_home / "fnm" / "aliases" / "default" / "bin" / "node").string());
  if (home) candidates.push_back((*home / ".fnm" / "aliases" / "default" / "bin" / "node").string());
  // NVM_DIR wins over home/.nvm, and the nvm candidate is added only when an alias chain resolves
  // to an installed version.
  const std::optional<std::string> nvm_dir =
      places.nvm_dir ? places.nvm_dir : home ? std::optional<std::string>((*home / ".nvm").string()) : std::nullopt;
  if (nvm_dir) {
    if (auto node = nvm_default_node(*nvm_dir)) candidates.push_back(std::move(*node));
  }
  return candidates;
}

std::vector<std::string> windows_node_candidates(const WindowsNodePlaces& places) {
  std::vector<std::string> candidates{
      "C:\\Program Files\\nodejs\\node.exe",
      "C:\\Program Files (x86)\\nodejs\\node.exe",
      "C:\\nvm4w\\nodejs\\node.exe",
  };
  if (places.home) {
    for (const char* place :
         {"\\AppData\\Roaming\\nvm\\current\\node.exe", "\\AppData\\Roaming\\fnm\\aliases\\default\\node.exe",
          "\\AppData\\Local\\fnm\\aliases\\default\\node.exe", "\\.fnm\\aliases\\default\\node.exe",
          "\\AppData\\Local\\Volta\\bin\\node.exe", "\\scoop\\apps\\nodejs\\current\\node.exe",
          "\\scoop\\apps\\nodejs-lts\\current\\node.exe"}) {
      candidates.push_back(*places.home + place);
    }
    candidates.emplace_back("C:\\ProgramData\\chocolatey\\lib\\nodejs\\tools\\node.exe");
  }
  if (places.program_files) candidates.push_back(*places.program_files + "\\nodejs\\node.exe");
  if (places.program_files_x86) candidates.push_back(*places.program_files_x86 + "\\nodejs\\node.exe");
  if (places.nvm_symlink) candidates.push_back(*places.nvm_symlink + "\\node.exe");
  // Every settings line starting with "current:" adds a path. For example, "current: 22.11.0" adds
  // "<nvm_home>\v22.11.0\node.exe".
  if (places.nvm_home && places.nvm_settings) {
    for (const std::string_view line : utils::split_env_lines(*places.nvm_settings)) {
      if (!line.starts_with("current:")) continue;
      const std::string_view version = utf8::trim(line.substr(8));
      if (!version.empty()) candidates.push_back(fmt::format("{}\\v{}\\node.exe", *places.nvm_home, version));
    }
  }
  return candidates;
}

// The quotes keep a path with spaces, such as one under "Program Files", as one argument.
std::string windows_node_version_command(const std::string& path) { return fmt::format("\"{}\" --version", path); }

// --- the checks ---

std::optional<std::string> detect_node() {
  // The runtime from get_node_path is tried first, then the bare name, then the listed places.
  if (const auto node = utils::get_node_path()) {
    if (auto version = accepted_version(utils::program_version(*node))) {
      log::info(kTarget, "[环境检查] 通过 get_node_path 找到 Node.js: {} ({})", *version, *node);
      return version;
    }
  }
  if (auto version = accepted_version(utils::program_version("node"))) {
    log::info(kTarget, "[环境检查] 通过 PATH 找到 Node.js: {}", *version);
    return version;
  }
  for (const std::string& candidate : linux_node_candidates(linux_places())) {
    // Candidates that do not exist are skipped without running them.
    if (!utils::path_exists(candidate)) continue;
    if (auto version = accepted_version(utils::program_version(candidate))) {
      log::info(kTarget, "[环境检查] 在 {} 找到 Node.js: {}", candidate, *version);
      return version;
    }
  }
  return std::nullopt;
}

std::optional<std::string> cli_version() {
  auto version = utils::run_cli_command({"--version"});
  if (!version.ok()) return std::nullopt;
  // The answer is trimmed, and an empty answer still counts as a version.
  return std::string(utf8::trim(*version));
}

std::uint32_t node_major_version(const std::string& version) {
  std::string_view text = version;
  while (text.starts_with('v')) text.remove_prefix(1);
  // For example, "v22.11.0" loses its "v" and everything from the first dot, and parses as 22.
  text = text.substr(0, text.find('.'));
  std::uint32_t major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  // Text that is empty, not all digits or too large for 32 bits gives 0, which then fails the >=
  // 22 check.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return major;
}

EnvironmentStatus check_environment() {
  EnvironmentStatus status;
  status.os = utils::platform_name();
  log::info(kTarget, "[环境检查] 开始检查系统环境...");
  log::info(kTarget, "[环境检查] 操作系统: {}", status.os);
  log::info(kTarget, "[环境检查] 检查 Node.js...");
  status.node_version = detect_node();
  status.node_installed = status.node_version.has_value();
  // The rule for a supported runtime is a major version of at least 22.
  status.node_version_ok = status.node_version && node_major_version(*status.node_version) >= 22;
  log::info(kTarget, "[环境检查] Node.js: installed={}, version={}, version_ok={}", status.node_installed,
            debug_text::debug_optional(status.node_version), status.node_version_ok);

  log::info(kTarget, "[环境检查] 检查 Brimvale...");
  const bool bundle = utils::bundle_entry().has_value();
  status.brimvale_version = cli_version();
  // A bundle entry counts as installed even when the version run failed.
  status.brimvale_installed = bundle || status.brimvale_version.has_value();
  log::info(kTarget, "[环境检查] Brimvale: installed={} (bundle={}), version={}", status.brimvale_installed, bundle,
            debug_text::debug_optional(status.brimvale_version));

  const std::string dir = utils::state_dir();
  status.config_dir_exists = utils::path_exists(dir);
  log::info(kTarget, "[环境检查] 配置目录: {}, exists={}", dir, status.config_dir_exists);
  // Whether the state directory exists is reported but does not affect readiness.
  status.ready = status.node_installed && status.node_version_ok && status.brimvale_installed;
  log::info(kTarget, "[环境检查] 环境就绪状态: ready={}", status.ready);
  return status;
}

shell::CommandOutcome check_environment_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(check_environment()));
}

}  // namespace brimvale::installer
