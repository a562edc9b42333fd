/*
 * Turns an update's URL, bytes, settings and client arguments into the decisions an installation
 * needs; only collect_installer_candidates touches the file system. decide_package_kind picks the
 * kind, which extension_of maps to the suffix that installer_file_name writes.
 * collect_installer_candidates gathers exe and msi files from an unpacked ZIP for
 * find_exe_installer and find_msi_installer to choose from. read_install_settings yields the mode
 * and extra arguments shared by three builders: msi_installer_command and exe_installer_command
 * fill WindowsCommand pieces that command_line joins under the Windows quoting rule, while
 * native_installer_arguments keeps the same order as a plain vector.
 */
#include "commands/desktop_updater/install_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "support/url.h"
#include "support/utf8.h"

namespace brimvale::desktop_updater {
namespace fs = std::filesystem;
namespace {

// Only A to Z change; bytes of UTF-8 multi-byte sequences are all 0x80 or above and pass through
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// The URL's path without query or fragment, ASCII lower-cased.
std::string url_path(std::string_view package_url) { return ascii_lower(url::path_of(package_url)); }

// kZip leaves the switch and reaches the final return, so each enumerator yields a suffix; kNative
// maps to "run".
std::string_view extension_of(PackageKind kind) {
  switch (kind) {
    case PackageKind::kExe: return "exe";
    case PackageKind::kMsi: return "msi";
    case PackageKind::kNative: return "run";
    case PackageKind::kZip: break;
  }
  return "zip";
}

// The Windows command-line rule for one argument: n backslashes before a
// double quote become 2n+1 and the quote; inside enclosing quotes, n
// backslashes at the end become 2n.
std::string quote_windows(std::string_view argument, bool enclose) {
  // Backslashes are copied as they come and only counted; a quote then adds backslashes+1 more
  // before itself, so a\"b (one backslash, a quote) becomes a\\\"b with three backslashes.
  std::string out;
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (enclose) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

// The first match in vector order wins, so the order from collect_installer_candidates decides
// between several installers; an extension that is not valid UTF-8 never matches, because
// file_extension drops it.
std::optional<fs::path> find_with_extension(const std::vector<fs::path>& candidates, std::string_view wanted) {
  for (const auto& candidate : candidates) {
    const auto extension = file_extension(candidate);
    if (extension && ascii_lower(*extension) == wanted) return candidate;
  }
  return std::nullopt;
}

// Passive falls out of the switch to /P /R; basic UI adds no switch at all.
std::vector<std::string> mode_switches(InstallMode mode) {
  switch (mode) {
    case InstallMode::kBasicUi: return {};
    case InstallMode::kQuiet: return {"/S", "/R"};
    case InstallMode::kPassive: break;
  }
  return {"/P", "/R"};
}

}  // namespace

Result<PackageKind> decide_package_kind(std::string_view package_url, std::string_view bytes) {
  const std::string path = url_path(package_url);
  if (ends_with(path, ".zip")) return PackageKind::kZip;
  if (starts_with_bytes(bytes, std::string_view("PK\x03\x04", 4))) return PackageKind::kZip;
  if (ends_with(path, ".exe")) return PackageKind::kExe;
  if (ends_with(path, ".msi")) return PackageKind::kMsi;
  if (starts_with_bytes(bytes, "MZ")) return PackageKind::kExe;
  if (starts_with_bytes(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return PackageKind::kMsi;
  // Linux: the client's own .run package, or any native installer.
  if (starts_with_bytes(bytes, "\x7F" "ELF") || starts_with_bytes(bytes, "#!") || ends_with(path, ".run")) {
    return PackageKind::kNative;
  }
  // A Linux package that matches no test also ends here, with this Windows-worded text.
  return make_error(fmt::format("无法识别 Windows 更新包格式: {}", package_url));
}

std::string sanitize_file_name(std::string_view text) {
  const std::string decoded = utf8::decode_lossy(text);
  std::string out;
  // A byte below 0x80 or at 0xC0 and above starts a character and adds one "-", while continuation
  // bytes (0x80 to 0xBF) add none, so "1.0 β" becomes "1.0--": one dash for the space, one for the
  // two-byte β.
  for (const char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_') {
      out += c;
    } else if (byte < 0x80 || byte >= 0xC0) {
      out += '-';  // one per character: continuation bytes add nothing
    }
  }
  // Every character of non-empty text leaves at least one byte, so only text that decodes to empty
  // becomes "unknown".
  return out.empty() ? "unknown" : out;
}

fs::path join_path_text(const fs::path& dir, std::string name) { return dir / std::move(name); }

// unix_ms keeps installers of one version apart; the zip and unzipped names carry no time, so a
// second download of the same version gets the same names.
std::string installer_file_name(std::string_view version, std::uint64_t unix_ms, PackageKind kind) {
  return fmt::format("brimvale-update-{}-{}.{}", sanitize_file_name(version), unix_ms, extension_of(kind));
}

std::string zip_file_name(std::string_view version) {
  return fmt::format("brimvale-update-{}.zip", sanitize_file_name(version));
}

std::string unzipped_dir_name(std::string_view version) {
  return fmt::format("brimvale-update-{}-unzipped", sanitize_file_name(version));
}

// rfind takes the last dot, so archive.tar.GZ gives "GZ" with its case kept; a name such as ".exe"
// has no extension, and a trailing dot gives an empty string rather than none.
std::optional<std::string> file_extension(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!utf8::is_valid(extension)) return std::nullopt;
  return extension;
}

std::optional<fs::path> find_exe_installer(const std::vector<fs::path>& candidates) {
  return find_with_extension(candidates, "exe");
}

std::optional<fs::path> find_msi_installer(const std::vector<fs::path>& candidates) {
  return find_with_extension(candidates, "msi");
}

// Depth-first with an explicit stack: sorted subfolders are pushed in name order, so the last by
// name is listed first, while the files of one folder are added in name order.
Result<std::vector<fs::path>> collect_installer_candidates(const fs::path& root) {
  std::vector<fs::path> candidates;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = stack.back();
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator listing(dir, ec);
    if (ec) return make_error(fmt::format("读取更新解压目录失败 ({}): {}", dir.string(), ec.message()));
    std::vector<fs::path> entries;
    // increment(ec) reports failure through ec instead of throwing; the check after the loop
    // catches an error from an increment that also ended the loop.
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return make_error(fmt::format("读取更新文件项失败: {}", ec.message()));
      entries.push_back(it->path());
    }
    if (ec) return make_error(fmt::format("读取更新文件项失败: {}", ec.message()));
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      // When is_directory fails, the entry is handled as a file and kept only if its extension
      // matches.
      if (fs::is_directory(entry, ec)) {
        stack.push_back(entry);
        continue;
      }
      const auto extension = file_extension(entry);
      if (extension && (ascii_lower(*extension) == "exe" || ascii_lower(*extension) == "msi")) {
        candidates.push_back(entry);
      }
    }
  }
  return candidates;
}

// Every level is optional: a missing or mistyped level keeps the defaults (passive, no arguments),
// an unknown installMode stays passive, and non-string array elements are skipped.
InstallSettings read_install_settings(const nlohmann::json& updater_settings) {
  InstallSettings settings;
  if (!updater_settings.is_object()) return settings;
  const auto windows = updater_settings.find("windows");
  if (windows == updater_settings.end() || !windows->is_object()) return settings;
  if (const auto mode = windows->find("installMode"); mode != windows->end() && mode->is_string()) {
    if (*mode == "basicUi") settings.mode = InstallMode::kBasicUi;
    if (*mode == "quiet") settings.mode = InstallMode::kQuiet;
  }
  if (const auto args = windows->find("installerArgs"); args != windows->end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) settings.installer_args.push_back(arg.get<std::string>());
    }
  }
  return settings;
}

// Text with no space or quote passes as it is, and empty text becomes four quotes; otherwise each
// quote becomes four and the text is wrapped in two quotes on each side, except a -name=value
// form, whose quotes surround only the value: -x=a b gives -x=""a b"".
std::string quote_msi_property_arg(std::string_view argument) {
  if (argument.empty()) return "\"\"\"\"";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (char c : argument) {
    if (c == '"') escaped += "\"\"\"\"";
    else escaped += c;
  }
  const std::size_t equals = escaped.find('=');
  if (escaped.front() == '-' && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

// A slash also forces enclosing here, unlike in command_line: a/b becomes "a/b".
std::string quote_exe_installer_arg(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of("\t /") != std::string_view::npos;
  return quote_windows(argument, enclose);
}

// The program is always enclosed; a plain piece is enclosed only when empty or holding a space or
// tab. A verbatim piece gets just the separating space, so " /ARGS" ends up with two spaces before
// it.
std::string WindowsCommand::command_line() const {
  std::string line = quote_windows(program, true);
  for (const auto& piece : pieces) {
    line += ' ';
    line += piece.verbatim
                ? piece.text
                : quote_windows(piece.text, piece.text.empty() || piece.text.find_first_of(" \t") != std::string::npos);
  }
  return line;
}

WindowsCommand msi_installer_command(const std::string& package_path, const InstallSettings& settings,
                                     const std::vector<std::string>& client_args,
                                     std::optional<std::string> system_root) {
  WindowsCommand command;
  command.program = system_root.value_or("C:\\Windows") + "\\System32\\msiexec.exe";
  command.hidden = true;
  // The mode becomes a single msiexec switch here, not the mode_switches pair used by the EXE and
  // native forms.
  const char* mode_switch = settings.mode == InstallMode::kBasicUi ? "/qb+"
                            : settings.mode == InstallMode::kQuiet ? "/quiet"
                                                                   : "/passive";
  command.pieces = {{"/i"}, {package_path}, {mode_switch}, {"/promptrestart"}};
  for (const auto& arg : settings.installer_args) command.pieces.push_back({arg});
  // Extra installer arguments come before these properties. The client arguments are joined by
  // spaces inside one pair of quotes, so with none the piece is LAUNCHAPPARGS="".
  command.pieces.push_back({"AUTOLAUNCHAPP=True"});
  std::string property;
  for (const auto& arg : client_args) {
    if (!property.empty()) property += ' ';
    property += quote_msi_property_arg(utf8::decode_lossy(arg));
  }
  command.pieces.push_back({"LAUNCHAPPARGS=\"" + property + "\""});
  return command;
}

WindowsCommand exe_installer_command(const std::string& installer_path, const InstallSettings& settings,
                                     const std::vector<std::string>& client_args) {
  WindowsCommand command;
  command.program = installer_path;
  for (auto& flag : mode_switches(settings.mode)) command.pieces.push_back({std::move(flag)});
  command.pieces.push_back({"/UPDATE"});
  if (!client_args.empty()) {
    // Verbatim pieces carry their own leading space and are already quoted by
    // quote_exe_installer_arg, so command_line adds only its separator; with no client arguments "
    // /ARGS" is left out.
    command.pieces.push_back({" /ARGS", true});
    for (const auto& arg : client_args) {
      command.pieces.push_back({" " + quote_exe_installer_arg(utf8::decode_lossy(arg)), true});
    }
  }
  // Extra installer arguments go last here, after the client list, whereas msiexec gets them
  // before its properties.
  for (const auto& arg : settings.installer_args) command.pieces.push_back({arg});
  return command;
}

std::vector<std::string> native_installer_arguments(const InstallSettings& settings,
                                                    const std::vector<std::string>& client_args) {
  // Same order as exe_installer_command, but each client argument is its own vector element,
  // passed neither quoted nor decoded.
  std::vector<std::string> args = mode_switches(settings.mode);
  args.push_back("/UPDATE");
  if (!client_args.empty()) {
    args.push_back("/ARGS");
    args.insert(args.end(), client_args.begin(), client_args.end());
  }
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  return args;
}

// A negative code is shown as its unsigned 32-bit pattern: -1 gives "exit code: 0xffffffff".
std::string exit_code_text(std::int32_t code) {
  if (code < 0) return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(code));
  return fmt::format("exit code: {}", code);
}

// Takes the installation directory and own pid as arguments. It force-stops every other process
// whose full executable path equals that directory or lies below it, compared in lower case after
// GetFullPath and trimming one trailing backslash, then sleeps 1200 ms. It exits 0 when the
// directory is blank or absent or no process list can be read. Appending a backslash to the needle
// keeps a sibling such as <dir>2 from matching.
const std::string_view kCleanUpScript = R"(
$ErrorActionPreference = 'Stop'
$installDir = $args[0]
$currentPid = [int]$args[1]
if ([string]::IsNullOrWhiteSpace($installDir) -or -not (Test-Path -LiteralPath $installDir)) { exit 0 }
$needle = ([System.IO.Path]::GetFullPath($installDir)).TrimEnd('\').ToLowerInvariant()
$killIds = New-Object 'System.Collections.Generic.HashSet[int]'
try {
  $processes = @(Get-CimInstance Win32_Process -ErrorAction Stop | Select-Object ProcessId, ExecutablePath)
} catch {
  try {
    $processes = @(Get-WmiObject Win32_Process -ErrorAction Stop | Select-Object ProcessId, ExecutablePath)
  } catch {
    exit 0
  }
}
foreach ($proc in $processes) {
  if ([int]$proc.ProcessId -eq $currentPid) { continue }
  $exe = $proc.ExecutablePath
  if ([string]::IsNullOrWhiteSpace($exe)) { continue }
  try {
    $normalized = ([System.IO.Path]::GetFullPath($exe)).TrimEnd('\').ToLowerInvariant()
  } catch {
    continue
  }
  if ($normalized -eq $needle -or $normalized.StartsWith($needle + '\')) {
    [void]$killIds.Add([int]$proc.ProcessId)
  }
}
if ($killIds.Count -gt 0) {
  Stop-Process -Id (@($killIds)) -Force -ErrorAction Stop
  Start-Sleep -Milliseconds 1200
}
exit 0
)";

}  // namespace brimvale::desktop_updater
