// The installation's decisions as tables: package kinds, file names, the
// installer search, install settings, Windows quoting and command lines,
// exit-code texts and the shared-directory rule.
#include "commands/desktop_updater/install_plan.h"

#include <gtest/gtest.h>

#include "commands/desktop_updater/install_location.h"
#include "test_environment.h"

namespace brimvale::desktop_updater {
namespace {

namespace fs = std::filesystem;

// Each row pairs a URL with the first downloaded bytes and the kind decide_package_kind must pick.
// A ".zip" path in any case wins over "MZ" bytes, the pk bytes win over a ".exe" name, and a
// ".msi" name wins over "MZ" bytes. When the path names no known extension, the leading bytes
// decide.
TEST(PackageKind, UrlAndBytesInTheirOrder) {
  // Both byte strings are built with an explicit length of 8, so the test never depends on where a
  // literal happens to end.
  const std::string pk("PK\x03\x04rest", 8);
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  struct Row {
    std::string url;
    std::string bytes;
    std::optional<PackageKind> kind;
  };
  // Only the path counts: "download?file=a.zip" has no extension, so its "MZ" bytes give kExe. The
  // ".zip" after "?" or "#" in the fourth row is ignored, and its ".exe" path decides.
  const Row rows[] = {
      {"https://h/pkg/Brimvale.ZIP", "MZ", PackageKind::kZip},           // capitals, whatever the bytes
      {"https://h/setup.exe", pk, PackageKind::kZip},                     // bytes before ".exe"
      {"https://h/download?file=a.zip", "MZ", PackageKind::kExe},         // a query is not the path
      {"https://h/setup.exe?x=1.zip#frag.zip", "x", PackageKind::kExe},
      {"https://h/setup.msi", "MZxx", PackageKind::kMsi},                 // URL before "MZ"
      {"https://h/latest", "MZ", PackageKind::kExe},
      {"https://h/latest", compound, PackageKind::kMsi},
      {"https://h/latest", std::string("PK\x03", 3), std::nullopt},       // too short for either
      {"https://h/latest", "\x7F" "ELF\x02\x01", PackageKind::kNative},
      {"https://h/latest", "#!/bin/sh\n", PackageKind::kNative},
      {"https://h/brimvale-desktop-0.3.3.RUN", "\x1F\x8B", PackageKind::kNative},
      {"https://h/latest", "x", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto kind = decide_package_kind(row.url, row.bytes);
    // Rows with no kind expect the single error text, which ends with the URL; every recognised
    // row must succeed with exactly its kind.
    if (row.kind) {
      ASSERT_TRUE(kind.ok()) << row.url;
      EXPECT_EQ(*kind, *row.kind) << row.url;
    } else {
      EXPECT_EQ(kind.error(), "无法识别 Windows 更新包格式: " + row.url);
    }
  }
}

// sanitize_file_name keeps letters, digits, '.', '_' and '-' and turns each other character into
// '-'. For example, "1.0.0+build/7" becomes "1.0.0-build-7", and "版本" gives "--", one dash per
// character rather than per byte. An empty version becomes "unknown".
TEST(FileNames, SanitisedVersionsAndNames) {
  const std::pair<std::string, std::string> rows[] = {
      {"0.3.3", "0.3.3"},          {"1.0.0+build/7", "1.0.0-build-7"},
      {"a_b-c.d", "a_b-c.d"},      {"", "unknown"},
      {"版本", "--"},              {"v1 beta", "v1-beta"},
  };
  for (const auto& [version, sanitised] : rows) EXPECT_EQ(sanitize_file_name(version), sanitised) << version;
  // The installer name is "brimvale-update-", the sanitised version, '-', the number, and an
  // extension chosen by kind: ".exe", ".msi", or ".run" for kNative.
  EXPECT_EQ(installer_file_name("0.3.3+x", 1700000000123, PackageKind::kExe), "brimvale-update-0.3.3-x-1700000000123.exe");
  EXPECT_EQ(installer_file_name("0.3.3", 5, PackageKind::kMsi), "brimvale-update-0.3.3-5.msi");
  EXPECT_EQ(installer_file_name("0.3.3", 5, PackageKind::kNative), "brimvale-update-0.3.3-5.run");
  // zip_file_name sanitises too, so the two dashes from "版本" follow the "update-" dash, giving
  // three in a row.
  EXPECT_EQ(zip_file_name("版本"), "brimvale-update---.zip");
  EXPECT_EQ(unzipped_dir_name("0.3.3"), "brimvale-update-0.3.3-unzipped");
  EXPECT_EQ(join_path_text("/tmp/w", "f.exe"), fs::path("/tmp/w/f.exe"));
}

// Only .exe and .msi files become candidates, with the extension matched in any case.
// "a/readme.txt" is skipped, and so is "a/.exe", because a name that is only a dot and an
// extension has no extension.
TEST(InstallerSearch, ExeAnywhereBeatsMsiAndListingsAreSorted) {
  const fs::path root = testing::sandbox_dir() / "unzipped";
  for (const char* file : {"setup.msi", "z/deeper/Setup.EXE", "a/readme.txt", "a/.exe", "b/other.exe"}) {
    testing::write_text_file(root / file, "x");
  }
  const auto candidates = collect_installer_candidates(root);
  ASSERT_TRUE(candidates.ok()) << candidates.error();
  // The stack lists the top, then the last pushed folder (z) first.
  EXPECT_EQ(*candidates, (std::vector<fs::path>{root / "setup.msi", root / "z/deeper/Setup.EXE", root / "b/other.exe"}));
  // find_exe_installer takes an exe wherever it sits, even two folders deeper than the msi at the
  // top.
  EXPECT_EQ(find_exe_installer(*candidates), root / "z/deeper/Setup.EXE");
  EXPECT_EQ(find_msi_installer(*candidates), root / "setup.msi");
  EXPECT_EQ(find_exe_installer({root / "a.msi"}), std::nullopt);
  EXPECT_EQ(file_extension(".exe"), std::nullopt);
  // The extension is the text after the last dot, returned with its case kept.
  EXPECT_EQ(file_extension("a.b.Exe"), "Exe");
  // rfind(prefix, 0) == 0 checks only that the error starts with the fixed text and the missing
  // path. The OS reason after it is left free.
  EXPECT_EQ(collect_installer_candidates(root / "missing").error().rfind("读取更新解压目录失败 (" + (root / "missing").string() + "): ", 0), 0u);
}

// installMode must be one of the exact names, so "Quiet" in another case, a number, a "windows"
// that is not an object, or null settings all fall back to passive. installerArgs keeps only the
// string elements of an array, so 5 is dropped, and a non-array gives none.
TEST(InstallSettings, ModeAndTextArguments) {
  using nlohmann::json;
  struct Row {
    json settings;
    InstallMode mode;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {json{{"windows", {{"installMode", "passive"}}}}, InstallMode::kPassive, {}},
      {json{{"windows", {{"installMode", "basicUi"}}}}, InstallMode::kBasicUi, {}},
      {json{{"windows", {{"installMode", "quiet"}, {"installerArgs", {"/a", 5, "b c"}}}}}, InstallMode::kQuiet, {"/a", "b c"}},
      {json{{"windows", {{"installMode", "Quiet"}, {"installerArgs", "x"}}}}, InstallMode::kPassive, {}},
      {json{{"windows", {{"installMode", 3}}}}, InstallMode::kPassive, {}},
      {json{{"windows", "passive"}}, InstallMode::kPassive, {}},
      {json(nullptr), InstallMode::kPassive, {}},
  };
  for (const auto& row : rows) {
    const auto settings = read_install_settings(row.settings);
    EXPECT_EQ(settings.mode, row.mode) << row.settings.dump();
    EXPECT_EQ(settings.installer_args, row.args) << row.settings.dump();
  }
}

// For msiexec properties, an argument without a space passes as it is. An empty argument or one
// with a space is wrapped in doubled quotes, and only the value after '=' is wrapped. Each quote
// inside becomes four quotes, so `say "hi"` turns into `""say """"hi""""""`.
TEST(WindowsQuoting, MsiPropertyAndExeArguments) {
  const std::pair<std::string, std::string> msi[] = {
      {"", "\"\"\"\""},
      {"--minimized", "--minimized"},
      {"--name=two words", "--name=\"\"two words\"\""},
      {"two words", "\"\"two words\"\""},
      {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
  };
  for (const auto& [arg, quoted] : msi) EXPECT_EQ(quote_msi_property_arg(arg), quoted) << arg;
  // Exe arguments follow backslash-and-quote escaping. "a/b" is enclosed although it has no space,
  // while `a\"b` is escaped without enclosing: its one backslash before the quote gives three
  // backslashes, then the escaped quote.
  const std::pair<std::string, std::string> exe[] = {
      {"--minimized", "--minimized"},
      {"", "\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // a final backslash doubled when enclosed
      {"a/b", "\"a/b\""},
      {"a\\\"b", "a\\\\\\\"b"},                               // n backslashes before a quote: 2n+1
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& [arg, quoted] : exe) EXPECT_EQ(quote_exe_installer_arg(arg), quoted) << arg;
}

// The msiexec path is built from the Windows folder: C:\Windows when nullopt, or the given
// "D:\Win". The package path goes in unquoted, followed by the mode switch, /promptrestart, the
// settings' own arguments, AUTOLAUNCHAPP, and the client arguments inside LAUNCHAPPARGS.
TEST(InstallerCommands, ModesArgumentsAndVerbatimPieces) {
  InstallSettings passive;
  const auto msi = msi_installer_command("C:\\t\\u.msi", passive, {"--minimized"}, std::nullopt);
  EXPECT_TRUE(msi.hidden);
  EXPECT_EQ(msi.command_line(),
            "\"C:\\Windows\\System32\\msiexec.exe\" /i C:\\t\\u.msi /passive /promptrestart AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\\\"--minimized\\\"");
  InstallSettings quiet{InstallMode::kQuiet, {"/x"}};
  EXPECT_EQ(msi_installer_command("u.msi", quiet, {}, "D:\\Win").command_line(),
            "\"D:\\Win\\System32\\msiexec.exe\" /i u.msi /quiet /promptrestart /x AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\\\"\\\"");

  // With no client arguments, /ARGS is left out. With some, /ARGS and each quoted client argument
  // follow, separated by two spaces. Basic UI drops /P and /R and appends the installer arguments.
  EXPECT_EQ(exe_installer_command("C:\\t\\u.exe", passive, {}).command_line(), "\"C:\\t\\u.exe\" /P /R /UPDATE");
  EXPECT_EQ(exe_installer_command("u.exe", passive, {"--minimized", "a b"}).command_line(),
            "\"u.exe\" /P /R /UPDATE  /ARGS  --minimized  \"a b\"");
  InstallSettings basic{InstallMode::kBasicUi, {"--extra"}};
  EXPECT_EQ(exe_installer_command("u.exe", basic, {}).command_line(), "\"u.exe\" /UPDATE --extra");

  // Native arguments stay a vector with nothing quoted. Quiet gives /S, an empty client argument
  // is kept in its place, and the installer arguments come last, after the client ones.
  EXPECT_EQ(native_installer_arguments(passive, {}), (std::vector<std::string>{"/P", "/R", "/UPDATE"}));
  EXPECT_EQ(native_installer_arguments(quiet, {"--minimized", "a b", ""}),
            (std::vector<std::string>{"/S", "/R", "/UPDATE", "/ARGS", "--minimized", "a b", "", "/x"}));
}

// Non-negative codes print in decimal. Negative ones print as their 32-bit pattern in lower-case
// hex, so -1 gives 0xffffffff.
TEST(ExitCodeText, DecimalOrLowerCaseHexForNegativeCodes) {
  EXPECT_EQ(exit_code_text(0), "exit code: 0");
  EXPECT_EQ(exit_code_text(1), "exit code: 1");
  EXPECT_EQ(exit_code_text(-1), "exit code: 0xffffffff");
  EXPECT_EQ(exit_code_text(static_cast<std::int32_t>(0xC0000005)), "exit code: 0xc0000005");
}

// Three kinds of check pin the embedded script: rfind(..., 0) for its first lines, find for lines
// anywhere, and substr of the last bytes for its exact ending.
TEST(CleanUpScript, LinesAsWritten) {
  const std::string script(kCleanUpScript);
  EXPECT_EQ(script.rfind("\n$ErrorActionPreference = 'Stop'\n$installDir = $args[0]\n", 0), 0u);
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 34);  // a leading line feed, then 33 lines
  EXPECT_NE(script.find("\n    $processes = @(Get-WmiObject Win32_Process -ErrorAction Stop | Select-Object ProcessId, "
                        "ExecutablePath)\n"),
            std::string::npos);
  EXPECT_NE(script.find(".TrimEnd('\\').ToLowerInvariant()"), std::string::npos);
  const std::string tail = "  Start-Sleep -Milliseconds 1200\n}\nexit 0\n";
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
}

// Every row marked shared is refused, including home, its parent and /opt. Only the folder named
// com.brimvale.desktop under a lib folder is accepted. install_prefix_of gives the parent of a
// "bin" folder that holds brimvale-desktop, and nothing otherwise; "/usr/bin/other" gives nothing
// either.
TEST(InstallLocation, SharedDirectoriesAreRefusedAndThePrefixIsFound) {
  const fs::path home = testing::home_dir();
  const std::pair<fs::path, bool> rows[] = {
      {"/usr/bin", true},           {home / ".local/bin", true}, {"/", true},
      {home, true},                 {home.parent_path(), true},  {"/opt", true},
      {"/usr/local/lib", true},     {home / ".local/lib/com.brimvale.desktop", false},
      {"/opt/brimvale/lib/com.brimvale.desktop", false},
  };
  for (const auto& [dir, shared] : rows) EXPECT_EQ(is_shared_program_directory(dir), shared) << dir;
  EXPECT_EQ(install_prefix_of("/opt/brimvale/bin/brimvale-desktop"), fs::path("/opt/brimvale"));
  EXPECT_EQ(install_prefix_of("/opt/brimvale/brimvale-desktop"), std::nullopt);
  EXPECT_EQ(install_prefix_of("/usr/bin/other"), std::nullopt);
}

}  // namespace
}  // namespace brimvale::desktop_updater
