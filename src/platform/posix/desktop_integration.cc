#include "platform/posix/desktop_integration.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "platform/posix/files.h"

namespace brimvale::posix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The trimmed text of a key file line.
std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The keys every entry of the client starts with.
std::string entry_head(const std::string& exec) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Brimvale桌面版\n"
      "Exec={}\n",
      exec);
}

}  // namespace

Result<fs::path> autostart_entry_path() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config_home != nullptr && fs::path(config_home).is_absolute()) {
    base = config_home;
  } else {
    auto home = home_directory();
    if (!home) return make_error("无法确定用户主目录");
    base = *home / ".config";
  }
  return base / "autostart" / std::string(kAutostartEntryName);
}

Result<std::string> desktop_exec_value(const std::vector<std::string>& argv) {
  std::string value;
  for (const auto& argument : argv) {
    const bool quoted = argument.empty() || argument.find_first_of(kReservedInExec) != std::string::npos;
    std::string word;
    for (const char c : argument) {
      if (is_control(static_cast<unsigned char>(c))) {
        return make_error(fmt::format("启动命令含有控制字符: {}", argument));
      }
      if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) word += '\\';
      word += c;
      if (c == '%') word += '%';
    }
    if (quoted) word = "\"" + word + "\"";
    if (!value.empty()) value += ' ';
    value += word;
  }
  // The key file's string escaping comes on top of the quoting.
  std::string escaped;
  for (const char c : value) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Result<std::string> autostart_entry_text(const std::string& executable) {
  auto exec = desktop_exec_value({executable, std::string(kMinimizedArgument)});
  if (!exec.ok()) return exec;
  return fmt::format(
      "{}"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      entry_head(*exec));
}

Result<std::string> menu_entry_text(const std::string& executable, std::string_view app_id) {
  auto exec = desktop_exec_value({executable});
  if (!exec.ok()) return exec;
  return fmt::format(
      "{}"
      "Comment=Brimvale AI 助手桌面客户端\n"
      "Icon={}\n"
      "Terminal=false\n"
      "Categories=Utility;\n"
      "StartupNotify=true\n"
      "StartupWMClass={}\n",
      entry_head(*exec), app_id, app_id);
}

Status enable_autostart(const std::string& executable) {
  auto path = autostart_entry_path();
  if (!path.ok()) return make_error(path.error());
  auto text = autostart_entry_text(executable);
  if (!text.ok()) return make_error(text.error());
  std::lock_guard lock(lock_for_file(*path));
  return write_file_atomically(*path, *text, /*create_parents=*/true, 0600);
}

Status disable_autostart() {
  auto path = autostart_entry_path();
  if (!path.ok()) return make_error(path.error());
  std::lock_guard lock(lock_for_file(*path));
  std::error_code error;
  fs::remove(*path, error);
  if (error) return make_error(os_error_text(error.value()));
  return Status::success();
}

Result<bool> autostart_enabled() {
  auto path = autostart_entry_path();
  if (!path.ok()) return make_error(path.error());
  ReadFailure failure;
  auto text = read_file(*path, &failure);
  if (!text.ok()) {
    if (failure.not_found) return false;
    return make_error(text.error());
  }
  bool in_main_group = false;
  bool has_exec = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trim_ascii(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("[")) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_ascii(line.substr(0, equals));
    const std::string_view value = trim_ascii(line.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    if (key == "Exec" && !value.empty()) has_exec = true;
  }
  return has_exec;
}

Result<std::string> current_executable_path() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return make_error(os_error_text(error.value()));
  return executable_path_from_link(path.string(), [](const std::string& candidate) {
    std::error_code ignored;
    return fs::exists(candidate, ignored);
  });
}

std::string executable_path_from_link(const std::string& link_text, bool (*exists)(const std::string&)) {
  constexpr std::string_view kReplaced = " (deleted)";
  if (!link_text.ends_with(kReplaced) || exists(link_text)) return link_text;
  return link_text.substr(0, link_text.size() - kReplaced.size());
}

Result<ChildProcess> open_with_default_handler(std::string_view target) {
  SpawnOptions options;
  options.program = "xdg-open";
  options.args = {target.starts_with("-") ? "./" + std::string(target) : std::string(target)};
  options.stdout_target = OutputTarget::null();
  options.stderr_target = OutputTarget::null();
  return spawn(std::move(options));
}

}  // namespace brimvale::posix
