// The environment check: which Node.js is found where, the version rule,
// and the whole answer through the client's dispatch, with fake programs
// standing where Node.js and the private runtime are looked for.
#include "commands/installer/environment_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dispatch_call.h"
#include "fake_shell.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::installer {
namespace {

namespace fs = std::filesystem;
using testing::sandbox_dir;

// A program that answers "--version" with `version`.
void write_fake_node(const fs::path& path, const std::string& version) {
  // The version is echoed inside single quotes, so it must hold none. Surrounding spaces reach the
  // output as given, which the fnm step relies on.
  testing::write_text_file(path, "#!/bin/sh\necho '" + version + "'\n");
  ::chmod(path.c_str(), 0755);
}

// SetUp clears the bundle and nvm variables and points PATH at one sandbox directory. Each lookup
// then sees only the fakes a test writes, plus fixed system places such as /usr/local/bin/node.
class DetectNode : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
    testing::unset_env("NVM_DIR");
    testing::set_env("PATH", path_dir.string());
    fs::create_directories(path_dir);
  }
  // The private runtime beside a package directory; `cli` is what it
  // prints for a command-line run, and "--version" answers `version`.
  void use_private_runtime(const std::string& version, const std::string& cli_script) {
    // The layout puts node under node-runtime/linux-x64/bin next to gateway-bundle, and an empty
    // brimvale.mjs marks the bundle. The script answers "--version" itself and runs cli_script for
    // any other arguments.
    const fs::path app = sandbox_dir() / "app";
    testing::write_text_file(app / "gateway-bundle" / "brimvale.mjs", "");
    const fs::path node = app / "node-runtime" / "linux-x64" / "bin" / "node";
    testing::write_text_file(node, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + version + "'; exit 0; fi\n" +
                                       cli_script + "\n");
    ::chmod(node.c_str(), 0755);
    testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", (app / "gateway-bundle").string());
  }
  // After SetUp this is the only PATH entry.
  fs::path path_dir = sandbox_dir() / "path-bin";
  // The usual per-user places (.volta, .fnm, .nvm) are built under this home.
  fs::path home = testing::home_dir();
};

// Each step adds a place that ranks higher and checks that it now answers: Volta, then fnm's
// default alias, then PATH, then the private runtime. /usr/local/bin/node would be found before
// the home places, so its presence skips the test.
TEST_F(DetectNode, PrivateRuntimeFirstThenPathThenTheUsualPlaces) {
  log::CaptureForTesting logs("info");
  if (fs::exists("/usr/local/bin/node")) GTEST_SKIP() << "this machine has /usr/local/bin/node";
  // Nothing is written yet, so every place comes up empty.
  EXPECT_EQ(detect_node(), std::nullopt);

  write_fake_node(home / ".volta" / "bin" / "node", "v22.1.0");
  EXPECT_EQ(detect_node(), "v22.1.0");
  EXPECT_TRUE(logs.contains("[环境检查] 在 " + (home / ".volta/bin/node").string() + " 找到 Node.js: v22.1.0"));

  // A place whose answer does not start with "v" is passed over.
  write_fake_node(home / ".volta" / "bin" / "node", "22.1.0");
  // The padded answer is trimmed, giving "v23.0.0", and Volta's answer without a leading "v" no
  // longer counts.
  write_fake_node(home / ".fnm" / "aliases" / "default" / "bin" / "node", "  v23.0.0  ");
  EXPECT_EQ(detect_node(), "v23.0.0");

  write_fake_node(path_dir / "node", "v20.5.1");
  // PATH wins even with an older version than fnm's, so place order decides, not newness.
  EXPECT_EQ(detect_node(), "v20.5.1");
  EXPECT_TRUE(logs.contains("[环境检查] 通过 PATH 找到 Node.js: v20.5.1"));

  use_private_runtime("v24.0.0", "exit 0");
  EXPECT_EQ(detect_node(), "v24.0.0");
  // The log line goes on past "(" with text this test does not pin, hence the fragment match.
  EXPECT_TRUE(logs.contains_fragment("[环境检查] 通过 get_node_path 找到 Node.js: v24.0.0 ("));
}

TEST_F(DetectNode, NvmsDefaultAliasResolvesToTheNewestMatchingVersion) {
  const fs::path nvm = home / ".nvm";
  for (const char* version : {"v20.1.0", "v22.9.0", "v22.11.0", "v23.0.0"}) {
    write_fake_node(nvm / "versions" / "node" / version / "bin" / "node", version);
  }
  testing::write_text_file(nvm / "alias" / "lts" / "*", "lts/jod\n");
  testing::write_text_file(nvm / "alias" / "lts" / "jod", "v22.9.0\n");
  testing::write_text_file(nvm / "alias" / "loop", "loop\n");
  const fs::path versions = nvm / "versions" / "node";
  struct Row {
    std::string alias;
    std::optional<fs::path> node;
  };
  const std::vector<Row> rows{
      {"22", versions / "v22.11.0" / "bin" / "node"},
      {"v22.9", versions / "v22.9.0" / "bin" / "node"},
      {"22.9.0\nignored", versions / "v22.9.0" / "bin" / "node"},
      {"node", versions / "v23.0.0" / "bin" / "node"},
      {"stable", versions / "v23.0.0" / "bin" / "node"},
      {"lts/*", versions / "v22.9.0" / "bin" / "node"},
      {"21", std::nullopt},
      {"2", std::nullopt},
      {"system", std::nullopt},
      {"loop", std::nullopt},
      {"../../../etc/hostname", std::nullopt},
  };
  for (const auto& row : rows) {
    testing::write_text_file(nvm / "alias" / "default", row.alias);
    const auto found = nvm_default_node(nvm.string());
    // Paths are compared as strings, so the expected text is built from the same nvm.string()
    // root.
    EXPECT_EQ(found, row.node ? std::optional<std::string>(row.node->string()) : std::nullopt) << row.alias;
  }
  // NVM_DIR moves the whole tree; the default alias leads detect_node there.
  if (fs::exists("/usr/local/bin/node")) GTEST_SKIP() << "this machine has /usr/local/bin/node";
  // Moving the tree and setting NVM_DIR checks that detect_node reads that variable and not
  // home/.nvm.
  const fs::path moved = sandbox_dir() / "elsewhere" / "nvm";
  fs::create_directories(moved.parent_path());
  fs::rename(nvm, moved);
  testing::set_env("NVM_DIR", moved.string());
  testing::write_text_file(moved / "alias" / "default", "lts/*");
  EXPECT_EQ(detect_node(), "v22.9.0");
}

// /usr/local/bin/node always comes first. A home adds Volta and two fnm places. The second value,
// when set, is used as the fnm root in place of home/.local/share. A nonexistent nvm tree adds
// nothing.
TEST(LinuxNodeCandidates, UsualPlacesInOrder) {
  const auto candidates = linux_node_candidates({"/home/u", std::nullopt, "/nonexistent/nvm"});
  EXPECT_EQ(candidates, (std::vector<std::string>{"/usr/local/bin/node", "/home/u/.volta/bin/node",
                                                  "/home/u/.local/share/fnm/aliases/default/bin/node",
                                                  "/home/u/.fnm/aliases/default/bin/node"}));
  EXPECT_EQ(linux_node_candidates({std::nullopt, "/data", std::nullopt}),
            (std::vector<std::string>{"/usr/local/bin/node", "/data/fnm/aliases/default/bin/node"}));
}

TEST(WindowsNodeCandidates, TheListKeptForAWindowsBuild) {
  WindowsNodePlaces places;
  places.home = "C:\\Users\\li";
  places.program_files = "D:\\Apps";
  places.program_files_x86 = "D:\\Apps (x86)";
  places.nvm_symlink = "C:\\nvm\\nodejs";
  places.nvm_home = "C:\\nvm";
  places.nvm_settings = "root: C:\\nvm\r\ncurrent: 22.11.0\r\n current: 1\r\ncurrent:   \ncurrent:20.1.0";
  EXPECT_EQ(windows_node_candidates(places),
            (std::vector<std::string>{
                "C:\\Program Files\\nodejs\\node.exe",
                "C:\\Program Files (x86)\\nodejs\\node.exe",
                "C:\\nvm4w\\nodejs\\node.exe",
                "C:\\Users\\li\\AppData\\Roaming\\nvm\\current\\node.exe",
                "C:\\Users\\li\\AppData\\Roaming\\fnm\\aliases\\default\\node.exe",
                "C:\\Users\\li\\AppData\\Local\\fnm\\aliases\\default\\node.exe",
                "C:\\Users\\li\\.fnm\\aliases\\default\\node.exe",
                "C:\\Users\\li\\AppData\\Local\\Volta\\bin\\node.exe",
                "C:\\Users\\li\\scoop\\apps\\nodejs\\current\\node.exe",
                "C:\\Users\\li\\scoop\\apps\\nodejs-lts\\current\\node.exe",
                "C:\\ProgramData\\chocolatey\\lib\\nodejs\\tools\\node.exe",
                "D:\\Apps\\nodejs\\node.exe",
                "D:\\Apps (x86)\\nodejs\\node.exe",
                "C:\\nvm\\nodejs\\node.exe",
                "C:\\nvm\\v22.11.0\\node.exe",
                "C:\\nvm\\v20.1.0\\node.exe",
            }));
  // With no values set, only the three fixed places remain.
  EXPECT_EQ(windows_node_candidates({}).size(), 3u);
  // The path is quoted because it may contain spaces, as this one does.
  EXPECT_EQ(windows_node_version_command("C:\\Program Files\\nodejs\\node.exe"),
            "\"C:\\Program Files\\nodejs\\node.exe\" --version");
}

// Every leading "v" is dropped, then the digits before the first dot are read. No digits, a
// non-digit such as "+", or a value too large for uint32_t all give 0.
TEST(NodeMajorVersion, LeadingVsThenDigitsBeforeTheFirstDot) {
  const std::pair<const char*, std::uint32_t> rows[] = {
      {"v22.11.0", 22}, {"vv22.1.0", 22}, {"v20.5.1", 20}, {"22", 22},     {"v", 0},
      {"v.1", 0},       {"vx.1", 0},      {"v+22.1", 0},   {"v99999999999.0", 0}, {"", 0},
  };
  for (const auto& [version, major] : rows) EXPECT_EQ(node_major_version(version), major) << version;
}

// The private runtime answers "vv22.1.0", which still reads as major 22. Its command line prints a
// padded version that the answer carries trimmed. config_dir_exists is false because the state
// directory has not been made yet.
TEST_F(DetectNode, CheckEnvironmentThroughDispatch) {
  auto [app, shell] = testing::FakeShell::make();
  log::CaptureForTesting logs("info");
  use_private_runtime("vv22.1.0", "echo '  9.9.9  '");
  auto answer = testing::dispatch_and_wait(app, "check_environment");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value.dump(),
            R"j({"node_installed":true,"node_version":"vv22.1.0","node_version_ok":true,"brimvale_installed":true,)j"
            R"j("brimvale_version":"9.9.9","config_dir_exists":false,"ready":true,"os":"linux"})j");
  EXPECT_TRUE(logs.contains("[环境检查] Node.js: installed=true, version=Some(\"vv22.1.0\"), version_ok=true"));
  EXPECT_TRUE(logs.contains("[环境检查] Brimvale: installed=true (bundle=true), version=Some(\"9.9.9\")"));

  // An old Node.js and a command line that fails; the entry script still
  // counts as installed.
  use_private_runtime("v20.5.1", "echo broken >&2; exit 3");
  // Creating the state directory turns config_dir_exists true. v20.5.1 fails the version rule, so
  // node_version_ok and ready turn false, and the failing command line leaves brimvale_version
  // null.
  fs::create_directories(testing::state_dir());
  answer = testing::dispatch_and_wait(app, "check_environment");
  EXPECT_EQ(answer.value.dump(),
            R"j({"node_installed":true,"node_version":"v20.5.1","node_version_ok":false,"brimvale_installed":true,)j"
            R"j("brimvale_version":null,"config_dir_exists":true,"ready":false,"os":"linux"})j");
}

}  // namespace
}  // namespace brimvale::installer
