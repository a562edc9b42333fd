/*
 * Tests the client's start-up helpers: the exact `--minimized` flag, the gateway bundle search and
 * its trust checks on the working directory, `setup_app` on a fake shell, and the tray menu
 * handler. Package trees are built under the test program's own folder by `PrivateTree`, since the
 * sandbox is not a place a package may be trusted. `quiet_options` mirrors the real start order:
 * it searches for the bundle and publishes the result before `setup_app` runs, and it turns
 * gateway threads off. The `SetupApp` tests then inspect the registered state, the tray, the log
 * and the window calls that the fake shell recorded.
 */
#include "main/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "commands/desktop_updater/update_state.h"
#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "gateway/tray_status.h"
#include "main/tray.h"
#include "platform/posix/files.h"
#include "shell/updater/updater.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;

TEST(MinimizedArgument, OnlyTheExactWord) {
  EXPECT_TRUE(has_minimized_arg({"/usr/bin/brimvale-desktop", "--minimized"}));
  EXPECT_TRUE(has_minimized_arg({"--minimized"}));
  // Case changes, a single dash, a value suffix, extra letters and a leading blank are all
  // refused.
  for (const char* arg : {"--Minimized", "-minimized", "--minimized=1", "--minimizedx", " --minimized"}) {
    EXPECT_FALSE(has_minimized_arg({"/bin/x", arg})) << arg;
  }
}

using SearchLog = std::vector<std::pair<log::Level, std::string>>;

// A package laid out in `dir` as the fallback takes it: the entry script in
// it and the runtime beside it.
void lay_out_package(const fs::path& dir) {
  // The entry script may be empty; only its presence and ownership matter to the search.
  testing::write_text_file(dir / "brimvale.mjs", "");
  // The runtime lies beside the package folder, under its parent, not inside it.
  const fs::path node = dir.parent_path() / "node-runtime" / "linux-x64" / "bin" / "node";
  testing::write_text_file(node, "");
  // The execute bit is added so the runtime counts as runnable.
  fs::permissions(node, fs::perms::owner_exec, fs::perm_options::add);
}

// The prefix of the log entry for a refused working directory. Tests match only the start, since
// the path follows it.
const std::string kUntrusted = "[Main] 当前目录不可信，不使用其中的 gateway bundle: ";

// Package trees live beside the test program, not in the sandbox: the sandbox
// lies in a folder others may add to (/tmp), where no package is trusted.
// Removed again when the test ends, also when it fails.
struct PrivateTree {
  fs::path root;
  explicit PrivateTree(std::string_view name) {
    // The process id in the name keeps concurrent runs of the test program from sharing a tree.
    root = fs::read_symlink("/proc/self/exe").parent_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    // Leftovers from an earlier crashed run with the same name are cleared.
    fs::remove_all(root);
    fs::create_directories(root);
    // Owner-only permissions, so no other user can write here. This is what `trusted()` checks.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~PrivateTree() {
    // The error_code overload keeps the destructor from throwing while a failing test unwinds.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  bool trusted() const { return posix::check_trusted_path(root).ok(); }
};

TEST(GatewayBundleDir, ResourcesThenExecutableThenWorkingDirectory) {
  const PrivateTree tree("bundle-search");
  if (!tree.trusted()) GTEST_SKIP() << "the test program's folder is open to other users: " << tree.root;
  const fs::path root = tree.root;
  // `resources` and `bin` hold bare bundle folders. Only `cwd` holds a package with a runtime.
  fs::create_directories(root / "resources" / "gateway-bundle");
  fs::create_directories(root / "bin" / "gateway-bundle");
  lay_out_package(root / "cwd");
  log::CaptureForTesting capture("debug");

  // The resources folder wins when its `gateway-bundle` exists; an empty folder is enough.
  const auto resources = find_gateway_bundle_dir(root / "resources", root / "bin", root);
  EXPECT_EQ(resources.text, (root / "resources" / "gateway-bundle").string());
  EXPECT_EQ(resources.search_log,
            (SearchLog{{log::Level::kInfo, "[Main] 生产模式 - gateway bundle 目录: " + resources.text}}));

  // With no bundle under resources, a warning names the missing folder and the one beside the
  // executable is taken.
  const auto beside = find_gateway_bundle_dir(root / "none", root / "bin", root);
  EXPECT_EQ(beside.text, (root / "bin" / "gateway-bundle").string());
  EXPECT_EQ(beside.search_log,
            (SearchLog{{log::Level::kWarn, "[Main] gateway-bundle 目录不存在: " + (root / "none" / "gateway-bundle").string()},
                       {log::Level::kInfo, "[Main] 回退 - gateway bundle 目录: " + beside.text}}));

  // Neither candidate exists, so the working directory is used with one warning. It holds a
  // trusted package, so no refusal entry follows.
  const auto cwd = find_gateway_bundle_dir(std::nullopt, root / "empty", root / "cwd");
  EXPECT_EQ(cwd.text, (root / "cwd").string());
  EXPECT_EQ(cwd.search_log,
            (SearchLog{{log::Level::kWarn, "[Main] 未找到 gateway bundle，使用当前目录: " + (root / "cwd").string()}}));
  // With nothing to search at all, the text is empty.
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, std::nullopt).text, "");
  // The search itself logs nothing: it runs before the shell starts, and set-up
  // reports it at its own step.
  EXPECT_TRUE(capture.messages().empty());
}

// Started from a folder another user could have filled, the client must not
// run the runtime found through it: the package search then finds nothing.
TEST(GatewayBundleDir, TakesTheWorkingDirectoryOnlyWhenNoOtherUserCanChangeIt) {
  const PrivateTree tree("bundle-trust");
  if (!tree.trusted()) GTEST_SKIP() << "the test program's folder is open to other users: " << tree.root;
  // Cases live one level down, so `root` can be wiped and rebuilt per case.
  const fs::path root = tree.root / "starts";
  // Changing owners works only as root, so cases that need it are added only then.
  const bool can_chown = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const fs::path& cwd)> spoil;  // after the package is laid out
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"a package of ours", [](const fs::path&) {}, true},
      {"a folder every user may write to",
       [](const fs::path& cwd) { fs::permissions(cwd, fs::perms::others_write, fs::perm_options::add); }, false},
      {"a folder of the group",
       [](const fs::path& cwd) { fs::permissions(cwd, fs::perms::group_write, fs::perm_options::add); }, false},
      {"the folder above open to all",
       [](const fs::path& cwd) { fs::permissions(cwd.parent_path(), fs::perms::others_write, fs::perm_options::add); },
       false},
      {"a sticky folder above, but not root's",
       [&](const fs::path& cwd) {
         // World-writable with the sticky bit. As root, it is also handed to owner 65534, so it is
         // not root's in either run.
         fs::permissions(cwd.parent_path(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
         if (can_chown) {
           ASSERT_EQ(::chown(cwd.parent_path().c_str(), 65534, 65534), 0);
         }
       },
       false},
      {"a runtime open to all",
       [](const fs::path& cwd) {
         fs::permissions(cwd.parent_path() / "node-runtime/linux-x64/bin/node", fs::perms::others_write,
                         fs::perm_options::add);
       },
       false},
      {"a runtime linked into a folder open to all",
       [&](const fs::path& cwd) {
         // A second, world-writable runtime folder that the package's runtime path is made to link
         // to.
         const fs::path open = root / "open";
         lay_out_package(open / "pkg");
         fs::permissions(open / "node-runtime", fs::perms::others_write, fs::perm_options::add);
         fs::remove_all(cwd.parent_path() / "node-runtime");
         fs::create_directory_symlink(open / "node-runtime", cwd.parent_path() / "node-runtime");
       },
       false},
      {"no runtime", [](const fs::path& cwd) { fs::remove_all(cwd.parent_path() / "node-runtime"); }, false},
      {"no entry script", [](const fs::path& cwd) { fs::remove(cwd / "brimvale.mjs"); }, false},
  };
  // The cases are copied so the root-only ones can be added without touching the list above.
  std::vector<Case> all = cases;
  if (can_chown) {
    all.push_back({"another user's folder",
                   [](const fs::path& cwd) { ASSERT_EQ(::chown(cwd.c_str(), 65534, 65534), 0); }, false});
    all.push_back({"another user's runtime",
                   [](const fs::path& cwd) {
                     const fs::path node = cwd.parent_path() / "node-runtime/linux-x64/bin/node";
                     ASSERT_EQ(::chown(node.c_str(), 65534, 65534), 0);
                   },
                   false});
    // Node.js looks for packages in node_modules of every folder above the
    // entry: another user could plant one in a sticky folder such as /tmp.
    all.push_back({"root's sticky folder above, open to all",
                   [](const fs::path& cwd) {
                     fs::permissions(cwd.parent_path(), fs::perms::all | fs::perms::sticky_bit,
                                     fs::perm_options::replace);
                     // Even owned by root, a sticky world-writable folder above the entry is
                     // refused, for the reason given above.
                     ASSERT_EQ(::chown(cwd.parent_path().c_str(), 0, 0), 0);
                   },
                   false});
    all.push_back({"another user's entry script",
                   [](const fs::path& cwd) { ASSERT_EQ(::chown((cwd / "brimvale.mjs").c_str(), 65534, 65534), 0); },
                   false});
  }
  for (const Case& c : all) {
    // Each case starts from a fresh tree, so one case's damage never leaks into the next.
    fs::remove_all(root);
    // The folder above `cwd` is `install`, the one the "folder above" cases change.
    const fs::path cwd = root / "install" / "cwd";
    lay_out_package(cwd);
    c.spoil(cwd);
    // Only the working directory is offered, so the trust checks alone decide the result.
    const auto found = find_gateway_bundle_dir(std::nullopt, std::nullopt, cwd);
    EXPECT_EQ(found.text, c.trusted ? cwd.string() : "") << c.name;
    // A refusal shows as a second log entry after the working-directory warning.
    const bool refused = found.search_log.size() == 2 && found.search_log[1].second.starts_with(kUntrusted);
    EXPECT_EQ(refused, !c.trusted) << c.name;
    // Let remove_all in again.
    fs::permissions(root / "install", fs::perms::owner_all, fs::perm_options::replace);
  }
  // The tree is removed again, since cases may leave other entries under `root`.
  fs::remove_all(root);
}

// As the folder names it: a Windows path's verbatim prefix is dropped, bytes
// that are not UTF-8 become U+FFFD. Relative names, from a working directory
// of the test's own.
TEST(GatewayBundleDir, DropsTheVerbatimPrefixOnlyAndIsText) {
  const PrivateTree tree("bundle-names");
  if (!tree.trusted()) GTEST_SKIP() << "the test program's folder is open to other users: " << tree.root;
  const fs::path before = fs::current_path();
  const fs::path here = tree.root / "here";
  fs::create_directories(here);
  // Relative names below resolve under `here`. The old directory is restored at the end.
  fs::current_path(here);
  // On POSIX the backslashes are ordinary name characters, so this is one folder name.
  lay_out_package(here / "\\\\?\\C:\\app");
  lay_out_package(here / "b\xFF" "ad");
  // Only the leading verbatim prefix is dropped from the text; the rest of the name stays as
  // given.
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, fs::path("\\\\?\\C:\\app")).text, "C:\\app");
  // The byte that is not valid UTF-8 becomes U+FFFD in the text, and the letters around it stay.
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, fs::path("b\xFF" "ad")).text, "b\uFFFDad");
  fs::current_path(before);
}

fs::path package_dir() {
  // Static, so all `SetupApp` tests share one tree, removed when the program exits.
  static const PrivateTree tree("setup-package");
  return tree.root / "app" / "cwd";
}

SetupOptions quiet_options(std::vector<std::string> args = {"/bin/client"}) {
  SetupOptions options;
  options.args = std::move(args);
  // Laid out on every call, since the options must always point at a complete package.
  lay_out_package(package_dir());
  options.gateway_bundle = find_gateway_bundle_dir(std::nullopt, std::nullopt, package_dir());
  // Publishes the found folder in `BRIMVALE_GATEWAY_BUNDLE_DIR` before set-up, as the real start
  // does.
  publish_gateway_bundle_dir(options.gateway_bundle);
  // Gateway threads are off, so set-up only registers state.
  options.start_gateway_threads = false;
  return options;
}

TEST(SetupApp, RegistersEverythingAndBuildsTheTray) {
  auto [app, fake] = FakeShell::make();
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());

  // Exactly one updater registration.
  EXPECT_EQ(fake->updater_registrations().size(), 1u);
  EXPECT_EQ(std::string(getenv("BRIMVALE_GATEWAY_BUNDLE_DIR")), package_dir().string());
  EXPECT_NE(app.state<gateway::GatewayManager>(), nullptr);
  EXPECT_NE(app.state<gateway::TrayMenuState>(), nullptr);
  EXPECT_NE(app.state<desktop_updater::DesktopUpdateState>(), nullptr);
  // The configured endpoint and our public key make a working updater.
  const auto updater = updater::build_updater(app);
  EXPECT_TRUE(updater.ok()) << updater.error();
  const auto tray = fake->tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Brimvale桌面版");
  std::vector<std::string> ids;
  // Separators, which have empty ids, show as "-". A "+" marks enabled entries, so only open and
  // quit are enabled.
  for (const auto& entry : tray->entries) ids.push_back(entry.id.empty() ? "-" : entry.id + (entry.enabled ? "+" : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"status", "-", "start", "stop", "restart", "-", "open+", "-", "quit+"}));
  // The status entry starts in its checking state.
  EXPECT_EQ(fake->tray_items().at("status").text, "Gateway: 检测中...");
  // No brimvale.json yet: a fresh installation clears the browsing data once.
  EXPECT_TRUE(capture.contains("[Main] 检测到全新安装（无 brimvale.json），清除 WebView2 缓存"));
  // The only window call is the cleanup, so the window is neither hidden nor shown.
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"clear_browsing_data main"}));
}

TEST(SetupApp, ReportsTheBundleSearchAtItsStepWithoutTouchingTheEnvironment) {
  auto [app, fake] = FakeShell::make();
  SetupOptions options = quiet_options();
  // Searching from a folder without a package gives an empty result, which set-up only reports.
  options.gateway_bundle = find_gateway_bundle_dir(std::nullopt, std::nullopt, testing::sandbox_dir() / "elsewhere");
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(setup_app(app, options).ok());
  // The variable was published before the shell started; set-up only logs.
  EXPECT_EQ(std::string(getenv("BRIMVALE_GATEWAY_BUNDLE_DIR")), package_dir().string());
  const auto messages = capture.messages();
  ASSERT_GE(messages.size(), 4u);
  // The search's own warning is logged first, at set-up's step.
  EXPECT_EQ(messages[0], "[Main] 未找到 gateway bundle，使用当前目录: " + (testing::sandbox_dir() / "elsewhere").string());
  EXPECT_EQ(capture.records()[0].level, log::Level::kWarn);
  // A folder without a package is not taken: the variable stays empty.
  EXPECT_TRUE(messages[1].starts_with(kUntrusted)) << messages[1];
  // Then the variable as this search found it, which is empty.
  EXPECT_EQ(messages[2], "[Main] BRIMVALE_GATEWAY_BUNDLE_DIR = ");
}

TEST(SetupApp, MinimizedStartHidesAndAnExistingConfigKeepsTheData) {
  // An existing config means no fresh installation, so no data is cleared.
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{}");
  auto [app, fake] = FakeShell::make();
  ASSERT_TRUE(setup_app(app, quiet_options({"/bin/client", "--minimized"})).ok());
  // The flag makes the only window call a hide.
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"hide main"}));
}

TEST(SetupApp, ASecondRegistrationKeepsTheFirstRecord) {
  auto [app, fake] = FakeShell::make();
  auto first = std::make_shared<gateway::GatewayManager>();
  // Registered before set-up, so set-up's own manager must not replace it.
  app.manage(first);
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());
  // The same pointer, not a new manager.
  EXPECT_EQ(app.state<gateway::GatewayManager>(), first);
}

TEST(TrayMenu, QuitStopsTheGatewayAndExitsWithZero) {
  auto [app, fake] = FakeShell::make();
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());
  // The generation before quitting, to see whether the quit touched the manager.
  const auto generation = app.state<gateway::GatewayManager>()->generation.load();
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(fake->exit_code(), 0);
  // A larger generation shows the gateway was told to stop.
  EXPECT_GT(app.state<gateway::GatewayManager>()->generation.load(), generation);
  // Quitting leaves restart suppression off.
  EXPECT_FALSE(app.state<gateway::GatewayManager>()->suppress_restart.load());
}

TEST(TrayMenu, OpenShowsTheWindowAndUnknownIdsDoNothing) {
  auto [app, fake] = FakeShell::make();
  // Set-up is not run, so the handler works on the shell alone.
  handle_tray_menu_event(app, "open");
  // Ids match only exactly, so "Open" does nothing.
  handle_tray_menu_event(app, "Open");
  // All three calls come from the single "open".
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_FALSE(fake->exit_code().has_value());
}

}  // namespace
}  // namespace brimvale::app
