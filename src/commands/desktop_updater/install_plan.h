// What an installation decides, as pure functions: the package kind, the
// file names in the working directory, the installer found in an unpacked
// ZIP, the install settings, and the installer command lines. The Windows
// command lines (msiexec with its LAUNCHAPPARGS property, an EXE installer
// with the verbatim " /ARGS" pieces) are kept for a Win32 back end; the
// Linux layer starts a native installer with the EXE rules as a plain
// argument vector.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brimvale::desktop_updater {

enum class PackageKind { kZip, kExe, kMsi, kNative };
enum class InstallMode { kBasicUi, kQuiet, kPassive };

// The package kind, tested in this order on the URL's path (without query or
// fragment, ASCII lower-cased) and the bytes: ".zip"; "PK\3\4"; ".exe";
// ".msi"; "MZ"; the compound-file signature; then, on Linux, a native
// installer: an ELF file, a "#!" script or a path ending ".run". Otherwise
// "无法识别 Windows 更新包格式: {url}".
Result<PackageKind> decide_package_kind(std::string_view package_url, std::string_view bytes);

// ASCII letters and digits, "-", "." and "_" stay; every other character
// becomes one "-"; an empty result is "unknown".
std::string sanitize_file_name(std::string_view text);
// The directory joined with the file name.
std::filesystem::path join_path_text(const std::filesystem::path& dir, std::string name);

// "brimvale-update-{v}-{ms}.{exe|msi|run}", "brimvale-update-{v}.zip",
// "brimvale-update-{v}-unzipped"; {v} is the sanitised version.
std::string installer_file_name(std::string_view version, std::uint64_t unix_ms, PackageKind kind);
std::string zip_file_name(std::string_view version);
std::string unzipped_dir_name(std::string_view version);

// The text after the last dot of a file name (none when the only dot is the
// first character, or there is none).
std::optional<std::string> file_extension(const std::filesystem::path& file);
// The first candidate whose extension is "exe" (or "msi"), in any ASCII case.
std::optional<std::filesystem::path> find_exe_installer(const std::vector<std::filesystem::path>& candidates);
std::optional<std::filesystem::path> find_msi_installer(const std::vector<std::filesystem::path>& candidates);
// The candidates below `root`: a stack of directories (the one pushed last is
// listed next, each listing sorted by name); every file with the extension
// exe or msi (any case) is a candidate.
Result<std::vector<std::filesystem::path>> collect_installer_candidates(const std::filesystem::path& root);

// updater.windows.installMode ("basicUi", "quiet", else passive) and
// installerArgs (the texts of the array, in order).
struct InstallSettings {
  InstallMode mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;
};
InstallSettings read_install_settings(const nlohmann::json& updater_settings);

// One client argument inside the quoted LAUNCHAPPARGS value of msiexec.
std::string quote_msi_property_arg(std::string_view argument);
// One client argument for an EXE installer's " /ARGS" list: enclosed in
// double quotes when empty or holding a tab, a space or "/", with the
// backslash rules of the Windows command line.
std::string quote_exe_installer_arg(std::string_view argument);

// One element of a Windows command line: quoted by the standard rule, or a
// verbatim piece appended as it is (after the separating space).
struct CommandLinePiece {
  std::string text;
  bool verbatim = false;
};
struct WindowsCommand {
  std::string program;
  std::vector<CommandLinePiece> pieces;
  bool hidden = false;  // CREATE_NO_WINDOW
  // The command line: the program quoted, then " " and each piece.
  std::string command_line() const;
};
// msiexec.exe from %SYSTEMROOT%\System32 (C:\Windows when unset).
WindowsCommand msi_installer_command(const std::string& package_path, const InstallSettings& settings,
                                     const std::vector<std::string>& client_args,
                                     std::optional<std::string> system_root);
WindowsCommand exe_installer_command(const std::string& installer_path, const InstallSettings& settings,
                                     const std::vector<std::string>& client_args);
// The argument vector of a native installer under the EXE rules: the mode's
// switches, "/UPDATE", then "/ARGS" and each client argument unquoted (only
// when there are any), then the extra installer arguments.
std::vector<std::string> native_installer_arguments(const InstallSettings& settings,
                                                    const std::vector<std::string>& client_args);

// "exit code: 1"; a code negative as a signed 32-bit number in lower-case
// hexadecimal, "exit code: 0xc0000005".
std::string exit_code_text(std::int32_t code);

// The PowerShell clean-up script of a Windows installation (installation
// directory and own process id as its two arguments).
extern const std::string_view kCleanUpScript;

}  // namespace brimvale::desktop_updater
