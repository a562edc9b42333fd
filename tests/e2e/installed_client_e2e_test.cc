// The client in its installed form. `cmake --install` lays it out under a
// prefix: the executable, the gateway package (with the control UI build)
// and its runtime in the resource directory, icons at their sizes and a menu
// entry that validates. The installed client finds that package, starts its
// own gateway from it and shows a window whose class is the entry's
// StartupWMClass. The Linux update package, run as the updater runs it,
// installs the same form into the prefix its environment names (else
// ~/.local), waits for a running client to end first, and starts the client
// again with its arguments. A running installed client updates itself through
// its update card from a local signed feed, and its new gateway answers.
//
// An installed client uses the real gateway ports, which a client of another
// test run on this machine may use at the same moment: each runs in a
// network namespace of its own where the machine allows it, the cases that
// start one never run together, and each checks that the gateway it reached
// is the one it started.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>

#include "client_session.h"
#include "control_ui_driving.h"
#include "platform/posix/process.h"
#include "platform/posix/single_instance.h"
#include "stand_in_gateway.h"
#include "test_environment.h"
#include "tls_test_server.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGatewayPageLoaded = "[Navigation] 加载完成: http://127.0.0.1:";
const fs::path kUpdatePackage = BRIMVALE_UPDATE_PACKAGE;
// A bound for liveness over the whole update, well below the test's TIMEOUT
// (tests/e2e/CMakeLists.txt), which leaves the session's end its time.
constexpr std::chrono::milliseconds kUpdateTimeLimit{300000};

fs::path resource_dir(const fs::path& prefix) { return prefix / "lib" / std::string(kWindowClass); }
fs::path installed_client(const fs::path& prefix) { return prefix / "bin" / "brimvale-desktop"; }

posix::CapturedOutput run(const std::string& program, const std::vector<std::string>& args,
                          const posix::EnvironmentList& environment = {}) {
  posix::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.environment = environment;
  auto ran = posix::run_and_capture(options);
  EXPECT_TRUE(ran.ok()) << program << ": " << ran.error();
  return ran.ok() ? std::move(*ran) : posix::CapturedOutput{};
}

// The "Key=value" lines of a desktop entry.
std::map<std::string, std::string> entry_keys(const fs::path& entry) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(testing::read_text_file(entry));
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto equals = line.find('='); equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// Width and height from a PNG's header chunk; 0 when it is no PNG.
std::pair<int, int> png_size(const fs::path& png) {
  const std::string bytes = testing::read_text_file(png);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto number = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {number(16), number(20)};
}

// Everything the installed form must hold under `prefix`.
void expect_installed_form(const fs::path& prefix) {
  SCOPED_TRACE("installed form under " + prefix.string());
  EXPECT_EQ(fs::status(installed_client(prefix)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const fs::path bundle = resource_dir(prefix) / "gateway-bundle";
  EXPECT_TRUE(fs::exists(bundle / "brimvale.mjs"));
  if (fs::exists(testing::source_dir() / "dev/gateway-bundle/dist/control-ui/index.html")) {
    EXPECT_TRUE(fs::exists(bundle / "dist/control-ui/index.html")) << "the control UI build is missing";
  }
  // Only what the client runs: no tests of the package, no symbols.
  EXPECT_FALSE(fs::exists(bundle / "test"));
  EXPECT_FALSE(fs::exists(bundle / "run-tests.sh"));
  const auto sections = run("readelf", {"-S", "-W", installed_client(prefix).string()});
  EXPECT_TRUE(sections.status.success()) << sections.stderr_bytes;
  for (const char* section : {" .symtab ", " .debug_info "}) {
    EXPECT_EQ(sections.stdout_bytes.find(section), std::string::npos) << "the installed client is not stripped";
  }
  const auto node = run((resource_dir(prefix) / "node-runtime/linux-x64/bin/node").string(), {"--version"});
  EXPECT_TRUE(node.status.success()) << "the private runtime does not run";

  for (int size : {32, 128, 256}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix / "share/icons/hicolor" / dir / "apps" / (std::string(kWindowClass) + ".png");
    EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
  }

  const fs::path entry = prefix / "share/applications" / (std::string(kWindowClass) + ".desktop");
  const auto validated = run("desktop-file-validate", {entry.string()});
  EXPECT_TRUE(validated.status.success()) << validated.stdout_bytes << validated.stderr_bytes;
  auto keys = entry_keys(entry);
  EXPECT_EQ(keys["Exec"], installed_client(prefix).string());
  EXPECT_EQ(keys["Icon"], kWindowClass);
  EXPECT_EQ(keys["StartupWMClass"], kWindowClass);
  EXPECT_EQ(keys["StartupNotify"], "true");
  EXPECT_FALSE(keys["Categories"].empty());
}

// The gateway whose page the client loaded is the one it started from the
// installed package: the stand-in recorded that start in this test's state
// directory, from the installed bundle, with the loaded page's port.
void expect_own_gateway(ClientSession& client, const fs::path& prefix) {
  const auto loaded = client.wait_for_line(kGatewayPageLoaded);
  ASSERT_TRUE(loaded) << "the gateway's page never loaded";
  const std::string rest = loaded->substr(loaded->find(kGatewayPageLoaded) + kGatewayPageLoaded.size());
  const std::string port = rest.substr(0, rest.find('/'));
  const json recording = json::parse(testing::read_recording("gateway"), nullptr, false);
  ASSERT_TRUE(recording.is_object()) << "no gateway of this test was started; the client reached another";
  EXPECT_EQ(recording.value("cwd", ""), (resource_dir(prefix) / "gateway-bundle").string());
  const auto& argv = recording["argv"];
  const auto port_flag = std::find(argv.begin(), argv.end(), "--port");
  ASSERT_NE(port_flag, argv.end());
  EXPECT_EQ(std::next(port_flag)->get<std::string>(), port) << "the page came from another gateway";
}

class InstalledClient : public SessionTest {
 protected:
  std::unique_ptr<ClientSession> launch(Launch launch_options) {
    launch_options.private_network = true;
    return ClientSession::launch(*ports_, launch_options);
  }
};

// The build an install needs makes the client and its installer, and no
// test or benchmark (those take most of a full build's time).
TEST(InstallBuild, BuildsOnlyWhatItInstalls) {
  const char* path = std::getenv("PATH");
  const auto ninja = posix::find_in_path("ninja", path ? path : "/usr/bin:/bin");
  ASSERT_TRUE(ninja);
  const auto commands = run(ninja->string(), {"-C", testing::build_dir().string(), "-t", "commands",
                                              "brimvale-installable"});
  ASSERT_TRUE(commands.status.success()) << commands.stdout_bytes << commands.stderr_bytes;
  EXPECT_NE(commands.stdout_bytes.find("-o src/main/brimvale-desktop "), std::string::npos);
  std::istringstream lines(commands.stdout_bytes);
  std::string line;
  while (std::getline(lines, line)) {
    for (const char* other : {" tests/", " bench/", "gtest", "benchmark"}) {
      EXPECT_EQ(line.find(other), std::string::npos) << line.substr(0, 300);
    }
  }
}

// Installed as the README says: `cmake --install build --strip --prefix P`.
TEST_F(InstalledClient, CmakeInstallLaysItOut_AndItStartsTheInstalledGateway) {
  const fs::path prefix = testing::sandbox_dir() / "prefix";
  const auto installed = run(BRIMVALE_CMAKE_COMMAND, {"--install", testing::build_dir().string(), "--strip",
                                                      "--prefix", prefix.string()});
  ASSERT_TRUE(installed.status.success()) << installed.stdout_bytes << installed.stderr_bytes;
  expect_installed_form(prefix);

  auto client = launch({.client = installed_client(prefix), .command = {installed_client(prefix).string()}});
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->wait_for_line("[Main] 生产模式 - gateway bundle 目录: " +
                                    (resource_dir(prefix) / "gateway-bundle").string()));
  expect_own_gateway(*client, prefix);
  // Found by its class: the desktop matches the window to the entry.
  EXPECT_EQ(client->main_window_map_state(), "IsViewable");
}

struct PackageRun {
  const char* name;
  std::vector<std::string> args;
  bool prefix_from_environment;  // else the default, ~/.local
  std::vector<std::string> client_args;
  const char* map_state;
};

TEST_F(InstalledClient, TheUpdatePackageInstallsAndStartsTheClientAgain) {
  const PackageRun runs[] = {
      {"quiet, client started minimized", {"/S", "/R", "/UPDATE", "/ARGS", "--minimized"}, true, {"--minimized"},
       "IsUnMapped"},
      {"passive as configured, into ~/.local", {"/P", "/R", "/UPDATE"}, false, {}, "IsViewable"},
  };
  for (const PackageRun& package_run : runs) {
    SCOPED_TRACE(package_run.name);
    const fs::path prefix =
        package_run.prefix_from_environment ? testing::sandbox_dir() / "updated" : testing::home_dir() / ".local";
    Launch options{.client = installed_client(prefix), .command = {kUpdatePackage.string()}};
    options.command.insert(options.command.end(), package_run.args.begin(), package_run.args.end());
    options.command_starts_client = true;
    if (package_run.prefix_from_environment) options.environment = {{"BRIMVALE_INSTALL_PREFIX", prefix.string()}};

    auto client = launch(options);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->wait_for_line("[Main] 生产模式 - gateway bundle 目录: " +
                                      (resource_dir(prefix) / "gateway-bundle").string()));
    EXPECT_EQ(client->client_arguments(), package_run.client_args);
    expect_installed_form(prefix);
    expect_own_gateway(*client, prefix);
    EXPECT_EQ(client->main_window_map_state(), package_run.map_state);
    client.reset();  // ends the client and its gateway before the next run
    fs::remove(testing::state_dir() / "stand-in-record-gateway.json");
  }
}

// The client updates itself while it runs, as a user does it: through the
// update card, from a local feed that offers the build's update package
// signed with a throwaway key. The installed client is the test build, which
// trusts that feed, its key and the test's certificate authority; the feed
// (update_feed_server.mjs) runs beside it in its network namespace. The old
// client and its gateway end, the package replaces the installation, and the
// client it starts again loads its page from a new gateway of the new
// installation.
TEST_F(InstalledClient, UpdatesItselfFromASignedFeed_AndItsNewGatewayAnswers) {
  const fs::path prefix = testing::sandbox_dir() / "prefix";
  const auto installed = run(BRIMVALE_CMAKE_COMMAND, {"--install", testing::build_dir().string(), "--prefix",
                                                      prefix.string()});
  ASSERT_TRUE(installed.status.success()) << installed.stdout_bytes << installed.stderr_bytes;
  fs::copy_file(BRIMVALE_TEST_CLIENT_EXECUTABLE, installed_client(prefix), fs::copy_options::overwrite_existing);
  const fs::path old_marker = resource_dir(prefix) / "gateway-bundle" / "left-from-the-old-version.txt";
  testing::write_text_file(old_marker, "old");

  // The feed: a manifest offering a newer version, and the package it names.
  const std::string version = "99.0.0";
  const std::string package_name = "brimvale-desktop-" + version + "-linux-x64.run";
  const auto authority = testing::TestCertificateAuthority::create(testing::sandbox_dir() / "authority");
  const auto keys = testing::MinisignKeys::create(testing::sandbox_dir() / "keys");
  const fs::path feed = testing::sandbox_dir() / "feed";
  fs::create_directories(feed / "download");
  fs::copy_file(kUpdatePackage, feed / "download" / package_name);
  const std::string feed_port = std::to_string(testing::free_loopback_port());
  const std::string feed_url = "https://127.0.0.1:" + feed_port;
  const json manifest = {
      {"version", version},
      {"notes", "本地测试更新"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", feed_url + "/download/" + package_name},
          {"signature", keys.sign(testing::read_text_file(kUpdatePackage), false,
                                  "version:" + version + " file:" + package_name)}}}}}};
  testing::write_text_file(feed / "update.json", manifest.dump());

  const fs::path served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"keep", true}, {"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan", {{"update", {{"version", version}}}}}});

  Launch options{.client = installed_client(prefix), .command = {installed_client(prefix).string()}};
  options.companion = {BRIMVALE_NODE_PATH, (testing::source_dir() / "tests/e2e/update_feed_server.mjs").string(),
                       feed.string(), feed_port, authority.server_pem.string(),
                       authority.server_key.string()};
  options.environment = {{"BRIMVALE_TEST_UPDATE_ENDPOINT", feed_url + "/update.json"},
                         {"BRIMVALE_TEST_UPDATE_PUBKEY", keys.public_key_setting()},
                         {"BRIMVALE_TEST_UPDATE_CA_FILE", authority.authority_pem.string()},
                         {"no_proxy", "127.0.0.1,localhost"},
                         {"NO_PROXY", "127.0.0.1,localhost"}};
  auto client = launch(options);
  ASSERT_NE(client, nullptr);
  // The waits share one bound, below the case's time limit in ctest: a hang
  // fails the case while it can still end the two clients, their gateways
  // and the feed.
  const auto deadline = Clock::now() + kUpdateTimeLimit;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };

  const json before = wait_for_driver_report("layout", left());
  ASSERT_EQ(before.value("step", ""), "layout") << before.dump(2);
  const json old_gateway = json::parse(testing::read_recording("gateway"), nullptr, false);
  ASSERT_TRUE(old_gateway.is_object()) << "no gateway of this test was started";
  const pid_t old_gateway_pid = old_gateway["pid"].get<pid_t>();
  const auto old_client_pid = client->client_pid();
  ASSERT_TRUE(old_client_pid);
  acknowledge_driver_step("layout");

  const json downloaded = wait_for_driver_report("update:downloaded", left());
  ASSERT_EQ(downloaded.value("step", ""), "update:downloaded") << downloaded.dump(2);
  EXPECT_EQ(downloaded.value("message", ""), "✅ 更新已下载完成，重启后生效");
  // The page the client starts again only reports its layout.
  json config = read_desktop_config();
  config["e2ePlan"] = json::object();
  config["e2eAck"] = "update:downloaded";
  write_desktop_config(config);

  EXPECT_TRUE(posix::wait_for_process_end(*old_client_pid, left())) << "the old client kept running";
  EXPECT_TRUE(posix::wait_for_process_end(old_gateway_pid, left())) << "the old gateway outlived the update";
  const json after = wait_for_driver_report("layout", left());
  ASSERT_EQ(after.value("step", ""), "layout") << after.dump(2);
  EXPECT_EQ(after["errors"], json::array());

  // The page came from a new gateway, run from the new installation.
  const json new_gateway = json::parse(testing::read_recording("gateway"), nullptr, false);
  ASSERT_TRUE(new_gateway.is_object());
  const pid_t new_gateway_pid = new_gateway["pid"].get<pid_t>();
  EXPECT_NE(new_gateway_pid, old_gateway_pid);
  const fs::path bundle = resource_dir(prefix) / "gateway-bundle";
  EXPECT_EQ(new_gateway.value("cwd", ""), bundle.string());
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(new_gateway_pid) + "/cwd", ec), bundle)
      << "the answering gateway does not run in the installed folder";
  const auto& argv = new_gateway["argv"];
  const auto port_flag = std::find(argv.begin(), argv.end(), "--port");
  ASSERT_NE(port_flag, argv.end());
  EXPECT_NE(after.value("address", "").find("//127.0.0.1:" + std::next(port_flag)->get<std::string>() + "/"),
            std::string::npos)
      << after.value("address", "");
  EXPECT_FALSE(fs::exists(old_marker)) << "the old resource folder was not replaced whole";

  // The client that answers is the package's (compared as bytes: a printed
  // difference of two executables would be of no use).
  EXPECT_TRUE(testing::read_text_file(installed_client(prefix)) == testing::read_text_file(BRIMVALE_UPDATE_PACKAGE_CLIENT))
      << "the installed executable is not the package's";
  const auto new_client_pid = client->client_pid();
  ASSERT_TRUE(new_client_pid);
  EXPECT_NE(*new_client_pid, *old_client_pid);
  expect_installed_form(prefix);
}

// Reads `fd` until a line holding `needle` arrived; false on time-out or end.
bool read_until(int fd, std::string_view needle, std::string& seen, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (seen.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// No client starts here ("/P" alone asks for none), so no gateway port is
// used. The extra arguments would be options of makeself's own if it read
// them: they reach the installer as they are.
TEST(UpdatePackage, WaitsForTheRunningClientToEnd_ThenReplacesTheInstallation) {
  const fs::path prefix = testing::sandbox_dir() / "prefix";
  testing::write_text_file(installed_client(prefix), "old client");
  testing::write_text_file(resource_dir(prefix) / "gateway-bundle" / "left-from-the-old-version.mjs", "old");

  // The running client holds its single-instance lock.
  auto instance_dir = posix::instance_directory(std::string(kWindowClass));
  ASSERT_TRUE(instance_dir.ok()) << instance_dir.error();
  const fs::path lock_path = posix::instance_lock_path(*instance_dir, std::string(kWindowClass));
  const int running_client = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(running_client, 0);
  ASSERT_EQ(::flock(running_client, LOCK_EX | LOCK_NB), 0);

  posix::SpawnOptions options;
  options.program = kUpdatePackage.string();
  options.args = {"/P", "--help", "--target", "/X=a b", ""};
  options.environment = {{"BRIMVALE_INSTALL_PREFIX", prefix.string()}};
  auto installer = posix::spawn(options);
  ASSERT_TRUE(installer.ok()) << installer.error();
  std::string output;
  ASSERT_TRUE(read_until(installer->stdout_fd(), "正在等待 Brimvale桌面版 退出", output, kStartTimeout)) << output;
  EXPECT_EQ(testing::read_text_file(installed_client(prefix)), "old client");

  ::close(running_client);  // the client ends
  ASSERT_TRUE(read_until(installer->stdout_fd(), "安装完成", output, kStartTimeout)) << output;
  const auto status = installer->wait(kStartTimeout);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << output;
  for (const char* arg : {"--help", "--target", "/X=a b", ""}) {
    EXPECT_NE(output.find(std::string("忽略未知参数: ") + arg + "\n"), std::string::npos) << arg << "\n" << output;
  }
  expect_installed_form(prefix);
  EXPECT_FALSE(fs::exists(resource_dir(prefix) / "gateway-bundle" / "left-from-the-old-version.mjs"));
}

}  // namespace
}  // namespace brimvale::e2e
