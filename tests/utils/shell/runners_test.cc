// The command runners against real children: a fake private runtime (a
// shell script standing where node is expected) shows exactly what a
// command-line child receives; the stand-in gateway runs the real thing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"
#include "utils/shell/session_token.h"

namespace brimvale::utils {
namespace {

namespace fs = std::filesystem;
using testing::sandbox_dir;
using testing::write_text_file;

// The shebang and mode 0755 let the file be run directly as a program.
void write_script(const fs::path& path, const std::string& body) {
  write_text_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A bundle layout whose "node" is a script of the test's choosing.
class FakeRuntime : public ::testing::Test {
 protected:
  // The space in the folder name puts a space into every path handed to the child.
  fs::path app = sandbox_dir() / "My App";
  fs::path bundle = app / "gateway-bundle";
  // The runtime sits at node-runtime/linux-x64/bin/node beside the bundle folder, where the runner
  // looks for it.
  fs::path node = app / "node-runtime" / "linux-x64" / "bin" / "node";

  // An empty entry script is enough for the lookup; the variable points the runners at this
  // bundle.
  void SetUp() override {
    write_text_file(bundle / "brimvale.mjs", "");
    testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", bundle.string());
  }
  void use_node(const std::string& body) { write_script(node, body); }
  // The script that reports what it received, one "name=value" a line.
  void use_reporting_node() {
    // The script never reads the entry script; it prints one arg= line per argument, the working
    // folder, and each environment entry prefixed env:.
    use_node(
        "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
        "printf 'cwd=%s\\n' \"$(pwd)\"\n"
        "/usr/bin/env | /usr/bin/sed 's/^/env:/'\n");
  }
};

// rfind with position 0 matches only at the start, so this collects what follows the prefix on
// each line that begins with it.
std::vector<std::string> values_of(const std::string& report, const std::string& prefix) {
  std::vector<std::string> values;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::map<std::string, std::string> environment_of(const std::string& report) {
  std::map<std::string, std::string> environment;
  for (const std::string& entry : values_of(report, "env:")) {
    // Splits at the first '=' so values may contain '='; an entry without '=' wraps npos+1 to 0
    // and keeps the whole entry as both key and value.
    environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  }
  return environment;
}

TEST_F(FakeRuntime, CliChildGetsExactArgumentsWorkingDirectoryAndEnvironment) {
  use_reporting_node();
  // The env file supplies PATH, a gateway token and an ordinary key, to see which of them reach
  // the child.
  ASSERT_TRUE(set_env_file_value(env_file_path(), "PATH", "/from/env/file").ok());
  ASSERT_TRUE(set_env_file_value(env_file_path(), "BRIMVALE_GATEWAY_TOKEN", "stale").ok());
  ASSERT_TRUE(set_env_file_value(env_file_path(), "MY_KEY", "C:\\keep \"me\" too").ok());
  testing::set_env("PATH", "/usr/bin:/bin");
  set_current_gateway_port(19555);

  // The argument with spaces and quotes and the trailing empty argument must arrive unchanged, so
  // no shell splits them.
  auto run = run_cli_command({"message", "send", "--message", "a b \"c\"", ""});
  ASSERT_TRUE(run.ok()) << run.error();
  // The runner puts --no-deprecation and the entry script before the caller's arguments and runs
  // in the bundle folder.
  EXPECT_EQ(values_of(*run, "arg="), (std::vector<std::string>{"--no-deprecation", (bundle / "brimvale.mjs").string(),
                                                                "message", "send", "--message", "a b \"c\"", ""}));
  EXPECT_EQ(values_of(*run, "cwd="), std::vector<std::string>{bundle.string()});

  const auto environment = environment_of(*run);
  const std::string home = testing::home_dir().string();
  // Ordinary env file entries pass through with their backslashes and quotes, but the file's token
  // and PATH are replaced by the session token and the built PATH.
  EXPECT_EQ(environment.at("MY_KEY"), "C:\\keep \"me\" too");
  EXPECT_EQ(environment.at("BRIMVALE_GATEWAY_TOKEN"), session_gateway_token());
  EXPECT_EQ(environment.at("BRIMVALE_GATEWAY_PORT"), "19555");
  EXPECT_EQ(environment.at("BRIMVALE_DESKTOP"), "1");
  EXPECT_EQ(environment.at("BRIMVALE_STATE_DIR"), home + "/.brimvalecn");
  // PATH is the runtime's folder, then the npm bin folder under the state folder, then the
  // client's PATH; /from/env/file does not appear.
  EXPECT_EQ(environment.at("PATH"),
            node.parent_path().string() + ":" + home + "/.brimvalecn/npm-global/bin:/usr/bin:/bin");
  EXPECT_EQ(environment.at("NPM_CONFIG_PREFIX"), home + "/.brimvalecn/npm-global");
  EXPECT_EQ(run->back(), '\n') << "standard output is returned untrimmed";
}

TEST_F(FakeRuntime, NoEmptyPathEntryWhenTheClientHasNoPath) {
  use_reporting_node();
  // Without a client PATH only the two fixed entries remain, with no empty entry or trailing
  // colon.
  testing::unset_env("PATH");
  auto run = run_cli_command({"health"});
  ASSERT_TRUE(run.ok()) << run.error();
  const std::string path = environment_of(*run).at("PATH");
  EXPECT_EQ(path, node.parent_path().string() + ":" + testing::home_dir().string() + "/.brimvalecn/npm-global/bin");
  EXPECT_EQ(path.find("::"), std::string::npos);
  EXPECT_NE(path.back(), ':');
}

TEST_F(FakeRuntime, FailuresJoinOutputsOrNameTheStartError) {
  log::CaptureForTesting logs("debug");
  struct Case {
    std::string script;
    std::string error;
    std::string exit_line;
  };
  // With stdout "partial out\n" and stderr " boom \n" the error is the two joined by a blank line
  // and trimmed at the ends. A kill leaves no exit code, logged as None, and the 0xff byte comes
  // back as the replacement character.
  const std::vector<Case> cases = {
      {"echo 'partial out'; echo ' boom ' >&2; exit 3", "partial out\n\n boom", "[Shell] 命令退出码: Some(3)"},
      {"echo '  only err  ' >&2; exit 1", "only err", "[Shell] 命令退出码: Some(1)"},
      {"echo out; kill -KILL $$", "out", "[Shell] 命令退出码: None"},
      {"printf 'bad \\377 byte'; exit 1", "bad \xEF\xBF\xBD byte", "[Shell] 命令退出码: Some(1)"},
  };
  for (const Case& c : cases) {
    use_node(c.script);
    auto run = run_cli_command({"doctor"});
    EXPECT_FALSE(run.ok()) << c.script;
    EXPECT_EQ(run.error(), c.error) << c.script;
    EXPECT_TRUE(logs.contains(c.exit_line)) << c.script;
  }
  // The arguments are logged as a quoted, bracketed list.
  EXPECT_TRUE(logs.contains(R"([Shell] 执行 brimvale 命令: ["doctor"])"));

  ::chmod(node.c_str(), 0644);
  // Without execute permission the spawn itself fails, and the error carries the operating-system
  // error instead of any output.
  EXPECT_EQ(run_cli_command({"doctor"}).error(), "执行失败: Permission denied (os error 13)");
}

TEST_F(FakeRuntime, MegabytesOnStderrDoNotDeadlock) {
  // The child writes 4 MB to stderr before any stdout; a runner that did not drain both pipes
  // while waiting would leave the child blocked on a full pipe.
  use_node("head -c 4000000 /dev/zero | tr '\\0' x >&2; echo done");
  auto run = run_cli_command({"--version"});
  ASSERT_TRUE(run.ok()) << run.error();
  // Successful output is returned untrimmed, with its final line break.
  EXPECT_EQ(*run, "done\n");
}

TEST_F(FakeRuntime, MissingRuntimeOrEntryMakesTheBundleUnavailable) {
  use_reporting_node();
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  // Each case breaks one precondition: the bundle variable unset or empty, the entry script gone,
  // or the runtime gone.
  const std::vector<Case> cases = {
      {"variable unset", [] { testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR"); }},
      {"variable empty", [] { testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", ""); }},
      {"entry missing", [this] { fs::remove(bundle / "brimvale.mjs"); }},
      {"runtime missing", [this] { fs::remove(node); }},
  };
  for (const Case& c : cases) {
    // Calling SetUp and use_reporting_node again restores what the previous case removed, so each
    // case breaks only one thing.
    SetUp();
    use_reporting_node();
    c.arrange();
    log::CaptureForTesting logs("debug");
    // All four give the same error and the same log line.
    EXPECT_EQ(run_cli_command({"--version"}).error(), "内置 brimvale 不可用，请重新安装应用") << c.name;
    EXPECT_TRUE(logs.contains(
        "[Shell] 生产模式下 bundle 模式不可用（Node.js 或 entry 缺失），不回退到全局 brimvale"))
        << c.name;
  }
}

TEST_F(FakeRuntime, LookUpsOfRuntimeAndEntry) {
  use_reporting_node();
  log::CaptureForTesting logs("debug");
  // get_node_path returns the runtime beside the bundle and logs the path it uses.
  EXPECT_EQ(get_node_path(), node.string());
  EXPECT_TRUE(logs.contains("[Shell] 使用内置 Node.js: " + node.string()));
  EXPECT_EQ(bundle_entry()->entry_script, (bundle / "brimvale.mjs").string());

  fs::remove(bundle / "brimvale.mjs");
  EXPECT_FALSE(bundle_entry().has_value());
  // When the .mjs entry is gone, dist/entry.js serves as the entry, with the bundle folder as
  // package_dir.
  write_text_file(bundle / "dist" / "entry.js", "");
  const auto entry = bundle_entry();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->package_dir, bundle.string());
  EXPECT_EQ(entry->entry_script, (bundle / "dist" / "entry.js").string());

  // With the runtime gone, lookup returns nothing and logs two lines, one naming the missing path.
  fs::remove(node);
  EXPECT_FALSE(get_node_path().has_value());
  EXPECT_TRUE(logs.contains("[Shell] 内置 Node.js 不存在: " + node.string()));
  EXPECT_TRUE(logs.contains("[Shell] 生产模式下内置 Node.js 不可用，不回退到系统版本"));
}

TEST(StandInGateway, VersionAndScriptedFailureThroughTheRealRuntime) {
  // The real runtime runs the bundle from the test environment; the scenario file asks it to
  // record each call and to fail "doctor" with exit 2.
  const auto bundle = testing::use_stand_in_bundle();
  testing::write_scenarios(
      R"({"record": true, "cli": [{"match": ["doctor"], "stdout": "", "stderr": "  doctor broke\n", "exitCode": 2}]})");
  set_current_gateway_port(19777);

  auto version = run_cli_command({"--version"});
  ASSERT_TRUE(version.ok()) << version.error();
  EXPECT_FALSE(version->empty());
  const std::string recording = testing::read_recording("cli");
  // The recording shows the flag, that stdin was /dev/null, and the port and token from the
  // child's environment.
  EXPECT_NE(recording.find("\"--no-deprecation\""), std::string::npos) << recording;
  EXPECT_NE(recording.find("\"stdinIsDevNull\": true"), std::string::npos) << recording;
  EXPECT_NE(recording.find("\"BRIMVALE_GATEWAY_PORT\": \"19777\""), std::string::npos) << recording;
  EXPECT_NE(recording.find("\"BRIMVALE_GATEWAY_TOKEN\": \"" + session_gateway_token() + "\""), std::string::npos);

  // The scripted stderr "  doctor broke\n" comes back trimmed as the error.
  EXPECT_EQ(run_cli_command({"doctor"}).error(), "doctor broke");
}

TEST(ScriptRunners, TrimmedOutputsAndFailureTexts) {
  struct Case {
    std::string name;
    Result<std::string> result;
    bool ok;
    std::string text;
  };
  // Each command runs while the table is built, before any check. The failure text is trimmed
  // stderr, else trimmed stdout, else a message with the exit code, which is None after a signal.
  const std::vector<Case> cases = {
      {"output trimmed", run_cmd("echo '  hi  '"), true, "hi"},
      {"stderr wins", run_cmd("echo out; echo ' err ' >&2; exit 1"), false, "err"},
      {"stdout when stderr empty", run_cmd("echo ' out '; exit 1"), false, "out"},
      {"silent exit 2", run_cmd("exit 2"), false, "Command failed with exit code: Some(2)"},
      {"signal death", run_cmd("kill -KILL $$"), false, "Command failed with exit code: None"},
      {"lossy UTF-8", run_cmd("printf 'a\\377b'"), true, "a\xEF\xBF\xBD" "b"},
      {"bash syntax", run_bash("[[ 1 == 1 ]] && echo yes"), true, "yes"},
      {"bash failure", run_bash("echo nope >&2; false"), false, "nope"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.ok(), c.ok) << c.name;
    // A result holds either a value or an error, so the text compared depends on ok().
    EXPECT_EQ(c.result.ok() ? c.result.value() : c.result.error(), c.text) << c.name;
  }
}

TEST(ScriptRunners, StderrFloodDoesNotDeadlock) {
  // run_bash must also drain stderr while waiting, or the 3 MB flood would block the child.
  auto run = run_bash("head -c 3000000 /dev/zero >&2; echo finished");
  ASSERT_TRUE(run.ok()) << run.error();
  // Unlike run_cli_command, the script runners trim their output, so the final line break is gone.
  EXPECT_EQ(*run, "finished");
}

TEST(ScriptRunners, PowerShellIsAnErrorWithoutPwsh) {
  // PATH points at a folder that does not exist, so pwsh cannot be found.
  testing::set_env("PATH", (sandbox_dir() / "empty-bin").string());
  EXPECT_EQ(run_powershell("Write-Output 1").error(), "PowerShell 在此平台不可用");
}

TEST(ScriptRunners, ProgramVersion) {
  const auto bin = sandbox_dir() / "bin";
  // The script echoes its first argument, showing that program_version passes --version and trims
  // the output.
  write_script(bin / "good", "echo \"  v1.2.3 ($1)\"\n");
  write_script(bin / "bad", "echo ignored; echo ' no version ' >&2; exit 1\n");
  EXPECT_EQ(program_version((bin / "good").string()).value_or("?"), "v1.2.3 (--version)");
  // On failure the trimmed stderr is the error and the stdout line is dropped.
  EXPECT_EQ(program_version((bin / "bad").string()).error(), "no version");
  EXPECT_EQ(program_version((bin / "missing").string()).error(), "No such file or directory (os error 2)");
}

TEST(CliLookup, FirstExistingCandidateElseBareNameOnPath) {
  // A system-wide install would be found before the PATH lookup and change the expected results,
  // so the test stops.
  if (path_exists("/usr/local/bin/brimvale") || path_exists("/usr/bin/brimvale")) {
    GTEST_SKIP() << "a system-wide brimvale is installed";
  }
  const auto home = testing::home_dir();
  const auto path_bin = sandbox_dir() / "path-bin";
  testing::set_env("PATH", path_bin.string());
  EXPECT_FALSE(find_cli_executable().has_value());

  write_script(path_bin / "brimvale", "");
  // A match on PATH is returned as the bare name, not its full path.
  EXPECT_EQ(find_cli_executable(), "brimvale");

  // Each new file sits higher in the candidate order, so the result moves to it: ~/.npm-global/bin
  // beats PATH, and the state folder's npm-global/bin beats both.
  write_script(home / ".npm-global" / "bin" / "brimvale", "");
  EXPECT_EQ(find_cli_executable(), (home / ".npm-global" / "bin" / "brimvale").string());

  write_script(home / ".brimvalecn" / "npm-global" / "bin" / "brimvale", "");
  log::CaptureForTesting logs("info");
  EXPECT_EQ(find_cli_executable(), (home / ".brimvalecn" / "npm-global" / "bin" / "brimvale").string());
  EXPECT_TRUE(logs.contains("[Shell] Found brimvale at " + home.string() + "/.brimvalecn/npm-global/bin/brimvale"));
}

}  // namespace
}  // namespace brimvale::utils
