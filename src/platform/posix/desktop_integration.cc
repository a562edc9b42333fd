/*
 * Writes, removes and reads back the client's XDG autostart entry, and builds its application-menu
 * entry. desktop_exec_value() quotes an argument vector into an Exec value and escapes it as a
 * key-file string. desktop_exec_arguments() undoes both steps, and autostart_enabled() uses it to
 * check whether the entry's first argument is this executable. Writing and removing the entry hold
 * the per-file lock around the file call. The remaining functions resolve the running executable's
 * path and open a target with xdg-open.
 */
#include "platform/posix/desktop_integration.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/posix/files.h"

namespace brimvale::posix {
namespace {

namespace fs = std::filesystem;

// Any of these characters forces an argument into double quotes; inside the quotes, the four
// characters of kEscapedInQuotes get a backslash.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// The C0 range and DEL; an argument containing one is refused.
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
  // A relative XDG_CONFIG_HOME is ignored like an unset one, and the home folder's .config is used
  // instead.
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
    // An empty argument is quoted too, so it survives as "" instead of vanishing between spaces.
    const bool quoted = argument.empty() || argument.find_first_of(kReservedInExec) != std::string::npos;
    std::string word;
    for (const char c : argument) {
      if (is_control(static_cast<unsigned char>(c))) {
        return make_error(fmt::format("启动命令含有控制字符: {}", argument));
      }
      if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) word += '\\';
      word += c;
      // Percent signs are doubled in every argument, quoted or not, e.g. 50% becomes 50%%.
      if (c == '%') word += '%';
    }
    if (quoted) word = "\"" + word + "\"";
    if (!value.empty()) value += ' ';
    value += word;
  }
  // The key file's string escaping comes on top of the quoting.
  std::string escaped;
  // Every backslash is doubled. The argument a"b is first quoted as "a\"b" and then written as
  // "a\\"b".
  for (const char c : value) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Result<std::vector<std::string>> desktop_exec_arguments(std::string_view value) {
  // The key file's string escapes first.
  std::string exec;
  for (std::size_t at = 0; at < value.size(); ++at) {
    // A lone backslash at the very end is kept as it is.
    if (value[at] != '\\' || at + 1 == value.size()) {
      exec += value[at];
      continue;
    }
    switch (const char next = value[++at]) {
      case 's': exec += ' '; break;
      case 'n': exec += '\n'; break;
      case 't': exec += '\t'; break;
      case 'r': exec += '\r'; break;
      // Any other escaped character stands for itself, so two backslashes read back as one.
      default: exec += next; break;
    }
  }
  std::vector<std::string> argv;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t at = 0; at < exec.size(); ++at) {
    const char c = exec[at];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && at + 1 < exec.size() && kEscapedInQuotes.find(exec[at + 1]) != std::string_view::npos) {
        word += exec[++at];
      } else {
        word += c;
        // A doubled percent reads back as one, while a single percent is kept, so a field code
        // such as %f passes through as text.
        if (c == '%' && at + 1 < exec.size() && exec[at + 1] == '%') ++at;
      }
      continue;
    }
    // Runs of spaces or tabs give no empty arguments, but a quoted "" opens a word and so yields
    // an empty one.
    if (c == ' ' || c == '\t') {
      if (in_word) argv.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"') {
      quoted = true;
    } else {
      word += c;
      if (c == '%' && at + 1 < exec.size() && exec[at + 1] == '%') ++at;
    }
  }
  // An unclosed quote fails instead of guessing where the argument ends.
  if (quoted) return make_error(fmt::format("启动命令的引号不成对: {}", value));
  if (in_word) argv.push_back(std::move(word));
  return argv;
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
  // The lock is held across the write, so a concurrent enable or disable on the same file cannot
  // interleave with it.
  std::lock_guard lock(lock_for_file(*path));
  return write_file_atomically(*path, *text, /*create_parents=*/true, 0600);
}

Status disable_autostart() {
  auto path = autostart_entry_path();
  if (!path.ok()) return make_error(path.error());
  std::lock_guard lock(lock_for_file(*path));
  std::error_code error;
  // With an error_code, removing a file that does not exist reports no error, so disabling an
  // absent entry succeeds.
  fs::remove(*path, error);
  if (error) return make_error(os_error_text(error.value()));
  return Status::success();
}

namespace {

// Whether `program`, an entry's first Exec argument, starts `executable`:
// the same file, by its path or another name (a link to it, a bare name found
// on PATH). A file that is gone starts nothing.
bool starts_executable(const std::string& program, const std::string& executable) {
  fs::path path = program;
  if (!path.is_absolute()) {
    const char* search = std::getenv("PATH");
    // A bare name is searched on PATH, or on a fixed fallback list when PATH is unset; not finding
    // it means this is not the client.
    auto found = find_in_path(program, search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin");
    if (!found) return false;
    path = *found;
  }
  std::error_code ignored;
  // Compares the files themselves, so a symlink to the executable counts; when either file is
  // missing the error is ignored and the answer is false.
  return fs::equivalent(path, executable, ignored);
}

}  // namespace

Result<bool> autostart_enabled(const std::string& executable) {
  auto path = autostart_entry_path();
  if (!path.ok()) return make_error(path.error());
  ReadFailure failure;
  auto text = read_file(*path, &failure);
  if (!text.ok()) {
    // A missing entry means autostart is off; any other read failure is reported.
    if (failure.not_found) return false;
    return make_error(text.error());
  }
  bool in_main_group = false;
  bool starts_this_client = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trim_ascii(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("[")) {
      // Only keys in the [Desktop Entry] group count; lines of other groups are skipped.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_ascii(line.substr(0, equals));
    const std::string_view value = trim_ascii(line.substr(equals + 1));
    // Either switch turns autostart off at once, wherever it stands in the group, even after a
    // matching Exec line.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    if (key == "Exec") {
      auto argv = desktop_exec_arguments(value);
      // A later Exec line overrides an earlier one; an Exec that fails to parse or is empty counts
      // as not this client.
      starts_this_client = argv.ok() && !argv->empty() && starts_executable(argv->front(), executable);
    }
  }
  return starts_this_client;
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
  // A running binary that was unlinked shows " (deleted)" after its link text. The suffix is
  // stripped only when no file by the full text exists, e.g. "/opt/app (deleted)" becomes
  // "/opt/app".
  if (!link_text.ends_with(kReplaced) || exists(link_text)) return link_text;
  return link_text.substr(0, link_text.size() - kReplaced.size());
}

Result<ChildProcess> open_with_default_handler(std::string_view target) {
  SpawnOptions options;
  options.program = "xdg-open";
  // A target starting with "-" is prefixed with "./", so xdg-open cannot read it as an option.
  options.args = {target.starts_with("-") ? "./" + std::string(target) : std::string(target)};
  options.stdout_target = OutputTarget::null();
  options.stderr_target = OutputTarget::null();
  return spawn(std::move(options));
}

}  // namespace brimvale::posix
