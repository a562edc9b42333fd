// The splash page in the client's window when the first start fails early:
// the failure is sent before the page listens, and the page still shows it,
// in its error tone. What the page shows is read from its DOM by the test
// build's splash probe ("[TestProbe] splash tone=... status=...").
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "client_session.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSplashLoaded = "[Navigation] 加载完成: brimvale://localhost/splash.html";
// What the page shows once it shows an error.
constexpr std::string_view kErrorShown = "[TestProbe] splash tone=error status=";

// Starts `client` with the splash probe and answers the first status the
// splash page showed in its error tone after it loaded ("" with a test
// failure when none came). The failure was sent before the page listened
// (the start-up logs it first); the bound is for liveness only: without the
// kept status the page stays on "正在启动..." until a later, generic text.
std::string first_error_shown(const std::filesystem::path& client_program) {
  const auto ports = PortRange::reserve(8);
  if (ports == nullptr) {
    ADD_FAILURE() << "no free block of loopback ports";
    return "";
  }
  Launch launch;
  launch.client = client_program;
  launch.command = {client_program.string()};
  // The health loop at a user's pace: its own attempts come long after the
  // page loaded, so what the page shows is the first start's own text.
  launch.environment = {{"BRIMVALE_TEST_SPLASH_PROBE", "1"}, {"BRIMVALE_TEST_HEALTH_INTERVAL_MS", "600000"}};
  auto client = ClientSession::launch(*ports, launch);
  if (client == nullptr) return "";
  if (!client->wait_for_line(kSplashLoaded)) {
    ADD_FAILURE() << "the splash page never loaded";
    return "";
  }
  const auto shown = client->wait_for_line(kErrorShown, 30s, client->find_line(kSplashLoaded).value_or(0));
  if (!shown) {
    std::string log;
    for (const auto& line : client->lines()) log += line + "\n";
    ADD_FAILURE() << "the splash page showed no error\n" << log;
    return "";
  }
  return *shown;
}

TEST(SplashEndToEnd, AConfigFileThatCannotBeReadIsShownInTheErrorTone) {
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{ \"gateway\": { \"port\": ");
  const std::string shown = first_error_shown(client_executable());
  EXPECT_NE(shown.find("status=启动失败: gateway token 初始化失败: 解析配置文件失败"), std::string::npos) << shown;
}

TEST(SplashEndToEnd, AMissingGatewayPackageIsShownInTheErrorTone) {
  // A copy of the client with no gateway package (nor runtime) beside it.
  const auto folder = testing::sandbox_dir() / "bare-client";
  std::filesystem::create_directories(folder);
  const auto program = folder / client_executable().filename();
  std::filesystem::copy_file(client_executable(), program, std::filesystem::copy_options::overwrite_existing);
  const std::string shown = first_error_shown(program);
  EXPECT_NE(shown.find("status=启动失败: 启动 gateway 失败: 内置 brimvale 不可用，请重新安装应用"), std::string::npos) << shown;
}

}  // namespace
}  // namespace brimvale::e2e
