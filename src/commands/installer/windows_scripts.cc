/*
 * Builds the PowerShell texts of the Windows installers as strings; nothing is run here. The two
 * hidden scripts are returned whole. Each wizard is put together from a banner, an optional helper
 * function and a body, and launcher wraps it in a Start-Process call that opens its own PowerShell
 * window. A wizard sits inside a single-quoted -Command argument, so its own text uses double
 * quotes, which is why resolve_brimvale_function takes the quote character. Literal braces in the
 * fmt::format templates are doubled.
 */
#include "commands/installer/windows_scripts.h"

#include <fmt/format.h>

namespace brimvale::installer {
namespace {

constexpr const char* kNodejsDownloadPage = "https://nodejs.org/en/download";
// Inserted verbatim into both the hidden script and the Node.js wizard; the two accept flags
// answer winget's agreement prompts, so the hidden run does not stop to ask.
constexpr const char* kWingetNodejs =
    "winget install --id OpenJS.NodeJS.LTS --accept-source-agreements --accept-package-agreements";

// Finds the command line installed by npm: on PATH, else in npm's global
// prefix (which then goes on this process's PATH) or %APPDATA%\npm. Names
// are quoted with `q`: the wizards sit inside a single-quoted argument, so
// they use double quotes.
std::string resolve_brimvale_function(char q) {
  // Candidates are tried in order: PATH, then the prefix's brimvale.cmd, then its brimvale, then
  // %APPDATA%\npm\brimvale.cmd; the first that exists wins. With q = '\'' the template yields
  // Join-Path $globalPrefix 'brimvale.cmd'. Adding the prefix to $env:Path changes only that
  // PowerShell process.
  return fmt::format(
      "function Resolve-BrimvaleCmd {{\n"
      "    $cmd = Get-Command brimvale -ErrorAction SilentlyContinue\n"
      "    if ($cmd) {{ return $cmd.Source }}\n"
      "    $candidates = @()\n"
      "    $globalPrefix = npm prefix -g 2>$null\n"
      "    if ($globalPrefix) {{\n"
      "        $candidates += (Join-Path $globalPrefix {0}brimvale.cmd{0})\n"
      "        $candidates += (Join-Path $globalPrefix {0}brimvale{0})\n"
      "        if ($env:Path -notlike \"*$globalPrefix*\") {{\n"
      "            $env:Path = \"$globalPrefix;$env:Path\"\n"
      "        }}\n"
      "    }}\n"
      "    if ($env:APPDATA) {{\n"
      "        $candidates += (Join-Path $env:APPDATA {0}npm\\brimvale.cmd{0})\n"
      "    }}\n"
      "    foreach ($candidate in $candidates) {{\n"
      "        if (Test-Path $candidate) {{ return $candidate }}\n"
      "    }}\n"
      "    return $null\n"
      "}}\n",
      q);
}

std::string banner(const char* title) {
  return fmt::format(
      "Write-Host \"========================================\" -ForegroundColor Cyan\n"
      "Write-Host \"    {}\" -ForegroundColor White\n"
      "Write-Host \"========================================\" -ForegroundColor Cyan\n"
      "Write-Host \"\"\n",
      title);
}

// A visible PowerShell window that stays open and runs `wizard`.
std::string launcher(const std::string& wizard, const char* tail) {
  // The wizard goes between single quotes unchanged, so a single quote inside it would end the
  // argument early; `tail` follows the argument list, e.g. " -Verb RunAs".
  return "\nStart-Process powershell -ArgumentList '-NoExit', '-Command', '" + wizard + "'" + tail;
}

}  // namespace

// Exits 0 at the first sign of Node.js: one already present, winget ending with exit code 0, or a
// second `node --version` that answers after winget failed or was absent. Only after all of these
// does it exit 1.
std::string windows_nodejs_install_script() {
  return fmt::format(
      "\n"
      "$ErrorActionPreference = 'Stop'\n"
      "$nodeVersion = node --version 2>$null\n"
      "if ($nodeVersion) {{\n"
      "    Write-Output \"Node.js 已安装: $nodeVersion\"\n"
      "    exit 0\n"
      "}}\n"
      "$hasWinget = Get-Command winget -ErrorAction SilentlyContinue\n"
      "if ($hasWinget) {{\n"
      "    Write-Output \"使用 winget 安装 Node.js...\"\n"
      "    {}\n"
      "    if ($LASTEXITCODE -eq 0) {{\n"
      "        Write-Output \"Node.js 安装成功！\"\n"
      "        exit 0\n"
      "    }}\n"
      "}}\n"
      "$nodeVersion = node --version 2>$null\n"
      "if ($nodeVersion) {{\n"
      "    Write-Output \"Node.js 安装成功: $nodeVersion\"\n"
      "    exit 0\n"
      "}}\n"
      "Write-Output \"Node.js 安装失败\"\n"
      "exit 1\n",
      kWingetNodejs);
}

// The first two literals join at compile time and are then concatenated with the std::string
// helper, whose function is defined before its first use, as PowerShell requires. npm's own exit
// status is not tested; success depends on finding the command and getting a non-empty version
// from it.
std::string windows_brimvale_install_script() {
  return "\n"
         "$ErrorActionPreference = 'Stop'\n" +
         resolve_brimvale_function('\'') +
         "$nodeVersion = node --version 2>$null\n"
         "if (-not $nodeVersion) {\n"
         "    Write-Output \"Error: please install Node.js first\"\n"
         "    exit 1\n"
         "}\n"
         "Write-Output \"Installing Brimvale with npm...\"\n"
         "npm install -g brimvale@latest --unsafe-perm\n"
         "$brimvaleCmd = Resolve-BrimvaleCmd\n"
         "if (-not $brimvaleCmd) {\n"
         "    Write-Output \"Brimvale was installed, but the executable was not found in this terminal. Please "
         "restart the app and try again.\"\n"
         "    exit 1\n"
         "}\n"
         "$brimvaleVersion = & $brimvaleCmd --version 2>$null\n"
         "if ($brimvaleVersion) {\n"
         "    Write-Output \"Brimvale installed successfully: $brimvaleVersion\"\n"
         "    exit 0\n"
         "}\n"
         "Write-Output \"Brimvale installation failed\"\n"
         "exit 1\n";
}

std::string windows_nodejs_wizard_launcher() {
  // Contains no single quote, as launcher needs. Without winget it prints the download page and
  // opens it instead, and Read-Host keeps the window open until Enter is pressed.
  const std::string wizard = banner("Node.js 安装向导") + fmt::format(
      "$hasWinget = Get-Command winget -ErrorAction SilentlyContinue\n"
      "if ($hasWinget) {{\n"
      "    Write-Host \"正在使用 winget 安装 Node.js 22...\" -ForegroundColor Yellow\n"
      "    {0}\n"
      "}} else {{\n"
      "    Write-Host \"请从以下地址下载安装 Node.js:\" -ForegroundColor Yellow\n"
      "    Write-Host \"{1}\" -ForegroundColor Green\n"
      "    Write-Host \"\"\n"
      "    Start-Process \"{1}\"\n"
      "}}\n"
      "Write-Host \"\"\n"
      "Write-Host \"安装完成后请重启 Brimvale Manager\" -ForegroundColor Green\n"
      "Write-Host \"\"\n"
      "Read-Host \"按回车键关闭此窗口\"\n",
      kWingetNodejs, kNodejsDownloadPage);
  // -Verb RunAs asks Windows to start this window elevated.
  return launcher(wizard, " -Verb RunAs");
}

std::string windows_brimvale_wizard_launcher() {
  // The helper is built with double quotes because this text sits inside the launcher's single
  // quotes. The configuration step and the version display run only when the installed command was
  // found.
  const std::string wizard = resolve_brimvale_function('"') + banner("Brimvale Setup Wizard") +
                             "Write-Host \"Installing Brimvale...\" -ForegroundColor Yellow\n"
                             "npm install -g brimvale@latest\n"
                             "$brimvaleCmd = Resolve-BrimvaleCmd\n"
                             "if (-not $brimvaleCmd) {\n"
                             "    Write-Host \"Brimvale executable was not found. Please close this window and "
                             "restart the app.\" -ForegroundColor Yellow\n"
                             "    Write-Host \"\"\n"
                             "    Read-Host \"Press Enter to close this window\"\n"
                             "    exit\n"
                             "}\n"
                             "Write-Host \"\"\n"
                             "Write-Host \"Initializing configuration...\"\n"
                             "& $brimvaleCmd config set gateway.mode local\n"
                             "Write-Host \"\"\n"
                             "Write-Host \"Installation complete!\" -ForegroundColor Green\n"
                             "& $brimvaleCmd --version\n"
                             "Write-Host \"\"\n"
                             "Read-Host \"Press Enter to close this window\"\n";
  // No tail, so this window is not elevated, unlike the Node.js wizard.
  return launcher(wizard, "");
}

}  // namespace brimvale::installer
