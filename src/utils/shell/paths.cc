#include "utils/shell/paths.h"

#include <cstdlib>

#include "platform/posix/files.h"
#include "support/utf8.h"

namespace brimvale::utils {
namespace {

constexpr const char* kStateDirName = ".brimvalecn";

std::string in_state_dir(std::string_view name) { return state_dir() + "/" + std::string(name); }

}  // namespace

std::string state_dir() {
  const auto home = posix::home_directory();
  if (!home) return "~/.brimvalecn";
  return home->string() + "/" + kStateDirName;
}

std::string env_file_path() { return in_state_dir("env"); }
std::string config_file_path() { return in_state_dir("brimvale.json"); }
std::string exec_approvals_path() { return in_state_dir("exec-approvals.json"); }
std::string desktop_config_path() { return in_state_dir("desktop.json"); }
std::string last_gateway_port_path() { return in_state_dir("last-gateway-port"); }
std::string gateway_startup_state_path() { return in_state_dir("gateway-startup-state.json"); }
std::string logs_dir() { return in_state_dir("logs"); }
std::string v8_compile_cache_dir() { return in_state_dir("v8-compile-cache"); }

std::optional<std::filesystem::path> npm_global_dir() {
  const auto home = posix::home_directory();
  if (!home) return std::nullopt;
  return *home / kStateDirName / "npm-global";
}

Result<std::filesystem::path> gateway_temp_dir() { return posix::private_temp_directory(); }

std::optional<std::string> npm_global_dir_text() {
  auto dir = npm_global_dir();
  if (!dir) return std::nullopt;
  return dir->string();
}

std::optional<std::string> npm_global_bin_dir_text() {
  auto dir = npm_global_dir();
  if (!dir) return std::nullopt;
  return (*dir / "bin").string();
}

std::string platform_name() { return "linux"; }

Status write_file_with_dirs(const std::filesystem::path& path, std::string_view bytes) {
  // The atomic writer makes missing parents itself (mode 0700) when the path
  // has a parent component; a bare file name is written where it stands.
  // Every caller writes a state file that may hold secrets.
  return posix::write_private_file_atomically(path, bytes, /*create_parents=*/path.has_parent_path());
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // Follows symlinks, as a metadata read does: a dangling link is absent.
  const auto status = std::filesystem::status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

std::string path_env() {
  const char* value = std::getenv("PATH");
  if (value == nullptr || !utf8::is_valid(value)) return "";
  return value;
}

}  // namespace brimvale::utils
