// The installer commands against real child processes: a recording fake
// `npm` (and `node`, `pwsh`) on PATH, the stand-in gateway for the command
// line, and real directories in the test's state directory.
#include "commands/installer/installers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "commands/installer/windows_scripts.h"
#include "dispatch_call.h"
#include "fake_shell.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::installer {
namespace {

namespace fs = std::filesystem;
using testing::sandbox_dir;

// Every fake is a sh script made executable, so it runs as a child process found through PATH.
void write_program(const fs::path& path, const std::string& body) {
  testing::write_text_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// The NUL-separated arguments a fake program recorded.
std::vector<std::string> recorded_arguments(const fs::path& file) {
  // The pwsh fake prints each argument followed by NUL. Splitting on NUL gives them back intact
  // even when one holds newlines, as the whole scripts compared below do.
  std::vector<std::string> args;
  std::istringstream in(testing::read_text_file(file));
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

class Installers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in's runtime links the machine's node, found before PATH
    // holds only the fakes; the package is offered only where a test says.
    bundle_dir = testing::use_stand_in_bundle().bundle_dir;
    // With the variable cleared, no private runtime is offered until a test calls use_bundle.
    testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
    // PATH now holds only the fake directory, so node, npm and pwsh resolve to fakes or to
    // nothing.
    testing::set_env("PATH", bin.string());
    use_plain_fakes();
  }
  // Restores a node answering v22.3.0 and an npm that succeeds. The failure rows call it to undo
  // whatever the previous row broke.
  void use_plain_fakes() {
    write_program(bin / "node", "echo v22.3.0\n");
    use_npm("");
  }
  // A fake npm that records its arguments and prefix, then runs `extra`;
  // "install" puts a `brimvale` into the prefix, "uninstall" removes it.
  void use_npm(const std::string& extra) {
    // Each call appends one line with its arguments and NPM_CONFIG_PREFIX, so a test sees both
    // that npm ran and which prefix the installer set. `extra` runs before the case and can exit
    // early, which is how failing npms are made.
    write_program(bin / "npm",
                  "printf 'npm %s prefix=%s\\n' \"$*\" \"$NPM_CONFIG_PREFIX\" >> '" + npm_record.string() + "'\n" +
                      extra +
                      "case \"$1\" in\n"
                      "  install)\n"
                      "    /bin/mkdir -p \"$NPM_CONFIG_PREFIX/bin\"\n"
                      "    printf '#!/bin/sh\\necho 1.2.3\\n' > \"$NPM_CONFIG_PREFIX/bin/brimvale\"\n"
                      "    /bin/chmod 755 \"$NPM_CONFIG_PREFIX/bin/brimvale\"\n"
                      "    echo 'added 1 package in 1s' ;;\n"
                      "  uninstall)\n"
                      "    /bin/rm -f \"$NPM_CONFIG_PREFIX/bin/brimvale\"\n"
                      "    echo 'removed 1 package in 1s' ;;\n"
                      "esac\n");
  }
  // A fake pwsh that records its arguments and answers `stdout`.
  void use_pwsh(const std::string& stdout_text) {
    // The record is overwritten on each run, so it always holds the arguments of the latest call.
    write_program(bin / "pwsh", "printf '%s\\0' \"$@\" > '" + pwsh_record.string() + "'\necho '" + stdout_text + "'\n");
  }
  void use_bundle() const { testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", bundle_dir.string()); }
  std::string npm_calls() const { return testing::read_text_file(npm_record); }
  // Failures come back as result objects rather than dispatch errors, so the dispatch itself is
  // expected to succeed.
  nlohmann::ordered_json call(const std::string& command, const std::string& args = "{}") {
    const auto answer = testing::dispatch_and_wait(app_.first, command, args);
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value;
  }

  fs::path bundle_dir;
  fs::path bin = sandbox_dir() / "fake-bin";
  fs::path npm_record = sandbox_dir() / "npm-calls";
  fs::path pwsh_record = sandbox_dir() / "pwsh-args";
  // The npm prefix the installer is expected to use, under the state directory.
  std::string prefix = (testing::state_dir() / "npm-global").string();
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> app_ = testing::FakeShell::make();
};

// The message joins the steps with newlines: a header, npm's output, then what the newly placed
// brimvale answers. That last part is 1.2.3 from the script npm wrote into the prefix.
TEST_F(Installers, InstallRunsNpmUnderTheUsersPrefixAndAsksTheNewCommand) {
  log::CaptureForTesting logs("info");
  EXPECT_EQ(call("install_brimvale").dump(),
            R"j({"success":true,"message":"Brimvale 安装成功！使用 npm 安装 Brimvale...\nadded 1 package in 1s\n1.2.3","error":null})j");
  // npm ran exactly once, with the prefix under the state directory.
  EXPECT_EQ(npm_calls(), "npm install -g brimvale@latest --unsafe-perm prefix=" + prefix + "\n");
  EXPECT_TRUE(logs.contains("[安装Brimvale] 使用 Unix 安装方式 (npm)..."));
  EXPECT_TRUE(logs.contains("[安装Brimvale] ✓ 安装成功"));
}

// Each row breaks one step. Without node, npm never runs and no record appears. A failing npm's
// stderr becomes the error. If npm succeeds but leaves no brimvale, running the command gives the
// OS's missing-file error.
TEST_F(Installers, InstallFailuresStopAtTheFirstFailingStep) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    bool npm_ran;
  };
  const std::vector<Row> rows{
      {"no Node.js", [&] { fs::remove(bin / "node"); }, "错误：请先安装 Node.js", false},
      {"npm fails", [&] { use_npm("echo 'npm ERR! 404 Not Found - brimvale@latest' >&2; exit 1\n"); },
       "npm ERR! 404 Not Found - brimvale@latest", true},
      {"the installed command does not answer",
       [&] { use_npm("case \"$1\" in install) echo 'added 0 packages'; exit 0;; esac\n"); },
       "No such file or directory (os error 2)", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    use_plain_fakes();
    // Removing the record lets npm_ran reflect this row alone.
    fs::remove(npm_record);
    row.arrange();
    const CommandResult result = install_brimvale("linux");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Brimvale 安装失败");
    EXPECT_EQ(result.error.value_or(""), row.error);
    EXPECT_EQ(fs::exists(npm_record), row.npm_ran);
  }
}

TEST_F(Installers, UninstallStopsTheGatewayRemovesThePackageAndChecksItIsGone) {
  // The bundle is offered and the gateway records its command-line calls, so the uninstall's
  // request to stop the gateway can be checked.
  use_bundle();
  testing::write_scenarios(R"j({"record": true})j");
  ASSERT_TRUE(install_brimvale("linux").success);
  log::CaptureForTesting logs("info");
  const CommandResult removed = uninstall_brimvale("linux", {std::chrono::milliseconds(0)});
  EXPECT_EQ(nlohmann::ordered_json(removed).dump(),
            R"j({"success":true,"message":"Brimvale 已成功卸载！卸载 Brimvale...\nremoved 1 package in 1s\nBrimvale 已成功卸载","error":null})j");
  // The recorded gateway saw only "gateway stop", since install checks the new command in the npm
  // prefix rather than through the gateway.
  EXPECT_EQ(testing::read_recorded_calls(), (std::vector<std::vector<std::string>>{{"gateway", "stop"}}));
  EXPECT_NE(npm_calls().find("npm uninstall -g brimvale prefix=" + prefix + "\n"), std::string::npos);
  EXPECT_TRUE(logs.contains("[卸载Brimvale] 尝试停止服务..."));
  EXPECT_TRUE(logs.contains("[卸载Brimvale] ✓ 卸载成功"));

  // Another `brimvale` along PATH is still found.
  write_program(bin / "brimvale", "echo 0.9\n");
  EXPECT_EQ(nlohmann::ordered_json(uninstall_brimvale("linux", {std::chrono::milliseconds(0)})).dump(),
            R"j({"success":false,"message":"Brimvale 卸载失败","error":"警告：brimvale 命令仍然存在"})j");
  // A failing npm's stderr becomes the error, as with install.
  use_npm("echo 'npm ERR! code EACCES' >&2; exit 243\n");
  EXPECT_EQ(uninstall_brimvale("linux", {std::chrono::milliseconds(0)}).error, "npm ERR! code EACCES");
  EXPECT_TRUE(logs.contains("[卸载Brimvale] ✗ 卸载失败: Brimvale 卸载失败"));
}

// On Linux, install_nodejs answers with advice instead of installing, and an unknown OS name gets
// its own message. open_install_terminal refusals come back as dispatch errors carrying the text.
// installType is matched case-sensitively, and empty is unknown. pwsh is on PATH but must never
// run.
TEST_F(Installers, NodeJsAndInstallWindowsAreNotOfferedOnLinux) {
  EXPECT_EQ(call("install_nodejs").dump(),
            R"j({"success":false,"message":"此平台不提供 Node.js 自动安装","error":"请通过系统的包管理器（例如 apt、dnf 或 pacman）安装 Node.js 22 或更高版本，然后重启应用"})j");
  EXPECT_EQ(nlohmann::ordered_json(install_nodejs("plan9")).dump(),
            R"j({"success":false,"message":"不支持的操作系统","error":"不支持的操作系统: plan9"})j");

  struct Row {
    std::string install_type;
    std::string error;
  };
  const std::vector<Row> rows{
      {"nodejs", "请通过系统的包管理器（例如 apt、dnf 或 pacman）安装 Node.js 22 或更高版本，然后重启应用"},
      {"brimvale", "此平台不提供安装终端，请在终端中运行: npm install -g brimvale@latest"},
      {"NodeJS", "未知的安装类型: NodeJS"},
      {"", "未知的安装类型: "},
  };
  use_pwsh("should not run");
  for (const auto& row : rows) {
    const auto answer = testing::dispatch_and_wait(app_.first, "open_install_terminal",
                                                   nlohmann::json{{"installType", row.install_type}}.dump());
    EXPECT_FALSE(answer.ok) << row.install_type;
    EXPECT_EQ(answer.error, row.error);
  }
  EXPECT_FALSE(fs::exists(pwsh_record));
}

// The Windows ways run on Linux by calling whatever pwsh is on PATH, with fixed flags and the
// whole script as the -Command argument.
TEST_F(Installers, WindowsWaysRunTheirScriptsThroughPowerShell) {
  // Without PowerShell the runner's error is the answer.
  EXPECT_EQ(nlohmann::ordered_json(install_nodejs("windows")).dump(),
            R"j({"success":false,"message":"Node.js 安装失败","error":"PowerShell 在此平台不可用"})j");

  use_pwsh("Node.js 已安装: v22.3.0");
  EXPECT_EQ(nlohmann::ordered_json(install_nodejs("windows")).dump(),
            R"j({"success":true,"message":"Node.js 安装成功！请重启应用以使环境变量生效。","error":null})j");
  EXPECT_EQ(recorded_arguments(pwsh_record),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                      windows_nodejs_install_script()}));

  // The script succeeded but the private runtime's command line does not
  // answer: restart first.
  EXPECT_EQ(nlohmann::ordered_json(install_brimvale("windows")).dump(),
            R"j({"success":false,"message":"Restart the app after installation","error":"Node.js 已安装: v22.3.0"})j");
  use_bundle();
  // With the bundle the private runtime's command line answers, so the same install now succeeds.
  EXPECT_TRUE(install_brimvale("windows").success);
  EXPECT_EQ(recorded_arguments(pwsh_record).back(), windows_brimvale_install_script());

  // Opening a terminal passes the wizard launcher, not the install script, to pwsh.
  auto opened = open_install_terminal("windows", "brimvale");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, "Opened install terminal");
  EXPECT_EQ(recorded_arguments(pwsh_record).back(), windows_brimvale_wizard_launcher());
  EXPECT_EQ(*open_install_terminal("windows", "nodejs"), "已打开安装终端");

  // The Windows uninstallation: npm through the command line, then the
  // private runtime's interface still answers.
  const CommandResult removed = uninstall_brimvale("windows", {std::chrono::milliseconds(0)});
  // npm succeeded, but the bundle's command line still answers, so the result is a failure
  // carrying npm's output as its error.
  EXPECT_EQ(nlohmann::ordered_json(removed).dump(),
            R"j({"success":false,"message":"卸载命令已执行，但 Brimvale 仍然存在，请尝试手动卸载","error":"removed 1 package in 1s"})j");
}

// update_brimvale always declines. The check never reports a latest version: the current version
// is null without the bundle and the bundle's own version with it.
TEST_F(Installers, UpdateIsNotOfferedAndTheCheckReportsTheCurrentVersion) {
  EXPECT_EQ(call("update_brimvale").dump(),
            R"j({"success":false,"message":"桌面版不支持自动更新，请通过安装包升级","error":null})j");
  EXPECT_EQ(call("check_brimvale_update").dump(),
            R"j({"update_available":false,"current_version":null,"latest_version":null,"error":null})j");
  use_bundle();
  EXPECT_EQ(call("check_brimvale_update").dump(),
            R"j({"update_available":false,"current_version":"0.1.0-stand-in","latest_version":null,"error":null})j");
}

// The state directory and three subdirectories are created with mode 0700 even when the command
// then fails for lack of the private runtime. With the bundle, brimvale.json is written with local
// mode.
TEST_F(Installers, InitCreatesTheFoldersAndSetsTheLocalMode) {
  log::CaptureForTesting logs("info");
  // Without the private runtime the folders are made, the command fails.
  EXPECT_EQ(call("init_brimvale_config").dump(),
            R"j({"success":false,"message":"配置初始化失败","error":"内置 brimvale 不可用，请重新安装应用"})j");
  // The empty entry checks the state directory itself.
  for (const char* sub : {"", "agents/main/sessions", "agents/main/agent", "credentials"}) {
    struct stat info{};
    ASSERT_EQ(::stat((testing::state_dir() / sub).c_str(), &info), 0) << sub;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << sub;
    // Only the permission bits are compared: owner-only access, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
  }
  use_bundle();
  EXPECT_EQ(call("init_brimvale_config").dump(), R"j({"success":true,"message":"配置初始化成功！","error":null})j");
  EXPECT_NE(testing::read_text_file(testing::state_dir() / "brimvale.json").find("\"mode\": \"local\""),
            std::string::npos);
  EXPECT_TRUE(logs.contains("[初始化配置] 创建子目录: agents/main/sessions"));
  EXPECT_TRUE(logs.contains("[初始化配置] ✓ 配置初始化成功"));
}

// Compact JSON with members in the order success, message, error; an absent error is written as
// null.
TEST(CommandResultText, CompactWithMembersInOrder) {
  EXPECT_EQ(write_command_result({true, "完成", std::nullopt}), R"j({"success":true,"message":"完成","error":null})j");
  EXPECT_EQ(write_command_result({false, "m", "e"}), R"j({"success":false,"message":"m","error":"e"})j");
}

}  // namespace
}  // namespace brimvale::installer
