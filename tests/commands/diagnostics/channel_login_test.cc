// The channel log-in command with a fake terminal that runs the sh wizard
// against the stand-in gateway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "commands/diagnostics/channel_login.h"
#include "commands/diagnostics/channel_test.h"
#include "dispatch_call.h"
#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "port_range.h"
#include "stand_in_gateway.h"
#include "test_environment.h"
#include "utils/shell/session_token.h"

namespace brimvale::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::sandbox_dir;


// Blocks until the fake terminal writes its end marker into `fifo`.
std::string wait_for_fifo(const fs::path& fifo) {
  // O_NONBLOCK lets open return without a writer present. poll then waits up to 60000 ms, and one
  // read takes at most 64 bytes. On timeout or an empty read the result is "", which fails the
  // exit-status check.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot open fifo";
  pollfd ready{fd, POLLIN, 0};
  std::string text;
  if (::poll(&ready, 1, 60000) > 0) {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

class ChannelLogin : public ::testing::Test {
 protected:
  // The reserved port is stored in the manager so the written script exports this port, and the
  // manager is registered with the app so the command can find it. Putting bin at the front of
  // PATH makes the scripted programs placed there win over any installed ones.
  void SetUp() override {
    testing::use_stand_in_bundle();
    manager->port.store(port);
    app().manage(manager);
    fs::create_directories(bin);
    original_path = std::getenv("PATH");
    testing::set_env("PATH", bin.string() + ":" + original_path);
  }
  // A terminal that records how it was started and runs its command with
  // no input, then signals the end through a FIFO.
  void use_fake_terminal() {
    // The scripted terminal writes its arguments NUL-separated and its environment to files. shift
    // drops "-e", and the rest ("sh" and the script) runs with no input, its output captured. Its
    // exit status goes into the FIFO, which ends wait_for_fifo.
    ASSERT_EQ(::mkfifo(done.c_str(), 0600), 0);
    const std::string record = (sandbox_dir() / "terminal").string();
    testing::write_text_file(bin / "x-terminal-emulator",
                             "#!/bin/sh\n"
                             "printf '%s\\0' \"$@\" > '" + record + "-args'\n"
                             "/usr/bin/env > '" + record + "-env'\n"
                             "shift\n"
                             "\"$@\" </dev/null > '" + record + "-output' 2>&1\n"
                             "echo \"exit $?\" > '" + done.string() + "'\n");
    ::chmod((bin / "x-terminal-emulator").c_str(), 0755);
  }
  std::string terminal(const std::string& what) const {
    return testing::read_text_file(sandbox_dir() / ("terminal-" + what));
  }
  // The login script is written under XDG_RUNTIME_DIR in a brimvale-desktop directory, so this
  // path has to match start_channel_login's choice.
  fs::path script() const { return fs::path(std::getenv("XDG_RUNTIME_DIR")) / "brimvale-desktop" / "brimvale-whatsapp-login.sh"; }
  const shell::AppHandle& app() const { return shell_.first; }

  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  std::uint16_t port = testing::reserve_ports_for_process(1).low();
  std::shared_ptr<gateway::GatewayManager> manager = std::make_shared<gateway::GatewayManager>();
  fs::path bin = sandbox_dir() / "bin";
  fs::path done = sandbox_dir() / "terminal-done";
  std::string original_path;
  // A 50 ms timing keeps the command's waits short in tests.
  const ChannelLoginTiming quick{std::chrono::milliseconds(50)};
};

TEST_F(ChannelLogin, OnlyWhatsappWithAnInterfaceAndATerminal) {
  // The type is matched case-sensitively here, so "WhatsApp" gets the unsupported-wizard error
  // rather than a login.
  const auto other = testing::dispatch_and_wait(app(), "start_channel_login", R"j({"channelType": "WhatsApp"})j");
  EXPECT_EQ(other.error, "不支持 WhatsApp 的登录向导");

  // Without the bundle variable, and with a PATH holding only the empty bin, neither a bundled
  // runtime nor an installed interface is found.
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  testing::set_env("PATH", bin.string());
  EXPECT_EQ(start_channel_login(app(), "whatsapp", quick).error(),
            "Brimvale CLI is unavailable and bundled runtime could not be found");

  // An installed interface, but no terminal program: the script is written
  // (0700, the supervisor's port, no secret in it) and the error is clear.
  testing::write_text_file(bin / "brimvale", "#!/bin/sh\n");
  ::chmod((bin / "brimvale").c_str(), 0755);
  testing::write_text_file(testing::state_dir() / "env", "MY_SECRET=s3cr3t\n");
  // The script is written before the terminal is looked for, so it exists and can be checked even
  // though launching fails.
  EXPECT_EQ(start_channel_login(app(), "whatsapp", quick).error(),
            "未找到终端程序 (x-terminal-emulator)，无法打开 WhatsApp 登录终端，请安装一个终端模拟器");
  struct stat info{};
  ASSERT_EQ(::stat(script().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string text = testing::read_text_file(script());
  // The script carries the port and the bare command, but neither the env-file secret nor the
  // session token. The next test shows both arriving through the terminal's environment instead.
  EXPECT_NE(text.find("export BRIMVALE_GATEWAY_PORT='" + std::to_string(port) + "'\n"), std::string::npos);
  EXPECT_NE(text.find("  'brimvale' \"$@\"\n"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(text.find(utils::session_gateway_token()), std::string::npos);
}

TEST_F(ChannelLogin, TheWizardLinksTheChannelInANewTerminal) {
  use_fake_terminal();
  testing::write_text_file(testing::state_dir() / "env", "MY_SECRET=s3cr3t\n");
  testing::write_text_file(testing::state_dir() / "brimvale.json", R"j({"channels": {"whatsapp": {}}})j");
  const auto answer = testing::dispatch_and_wait(app(), "start_channel_login", R"j({"channelType": "whatsapp"})j");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, "已启动 WhatsApp 登录终端");
  // "exit 0" shows the whole wizard ran to the end inside the terminal.
  EXPECT_EQ(wait_for_fifo(done), "exit 0\n");

  std::vector<std::string> args;
  std::istringstream recorded(terminal("args"));
  for (std::string arg; std::getline(recorded, arg, '\0');) args.push_back(arg);
  // The terminal is started as "-e sh <script>", and the script path is the same one checked by
  // mode above.
  EXPECT_EQ(args, (std::vector<std::string>{"-e", "sh", script().string()}));
  const std::string environment = "\n" + terminal("env");
  EXPECT_NE(environment.find("\nMY_SECRET=s3cr3t\n"), std::string::npos);
  EXPECT_NE(environment.find("\nBRIMVALE_GATEWAY_TOKEN=" + utils::session_gateway_token() + "\n"), std::string::npos);

  const std::string output = terminal("output");
  EXPECT_NE(output.find("OK: login flow finished"), std::string::npos) << output;
  EXPECT_NE(output.find("Scan the QR code above with WhatsApp."), std::string::npos) << output;
  // The wizard has enabled the plugin and set the direct-message and group policies in the saved
  // configuration.
  const auto config = nlohmann::json::parse(testing::read_text_file(testing::state_dir() / "brimvale.json"));
  EXPECT_EQ(config["plugins"]["entries"]["whatsapp"]["enabled"], true);
  EXPECT_EQ(config["channels"]["whatsapp"]["dmPolicy"], "pairing");
  EXPECT_EQ(config["channels"]["whatsapp"]["groupPolicy"], "allowlist");
  // The channel test now finds the account linked.
  EXPECT_EQ(test_channel_body("whatsapp").message, "whatsapp 状态正常 (已链接)");
}

TEST_F(ChannelLogin, AFailingStepEndsTheWizardWithItsError) {
  use_fake_terminal();
  // Only "gateway start" fails, exiting 1 with "refused". The stop before it succeeds, so no "not
  // running" notice appears and step 3 is never reached.
  testing::write_scenarios(R"j({"cli": [{"match": ["gateway", "start"], "exitCode": 1, "stderr": "refused\n"}]})j");
  ASSERT_TRUE(start_channel_login(app(), "whatsapp", quick).ok());
  EXPECT_EQ(wait_for_fifo(done), "exit 1\n");
  const std::string output = terminal("output");
  EXPECT_NE(output.find("ERROR: brimvale command failed with exit code 1"), std::string::npos) << output;
  EXPECT_EQ(output.find("Info: gateway was not running"), std::string::npos) << output;  // the stop succeeded
  EXPECT_EQ(output.find("Step 3/3"), std::string::npos) << output;
}

}  // namespace
}  // namespace brimvale::diagnostics
