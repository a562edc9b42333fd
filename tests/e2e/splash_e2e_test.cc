// The splash page in the client's window when the first start fails early:
// the failure is sent before the page listens, and the page still shows it,
// in its error tone. What the page shows is read from its DOM by the test
// build's splash probe ("[TestProbe] splash tone=... status=...").
#include <gtest/gtest.h>

#include <chrono>

#include "client_session.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSplashLoaded = "[Navigation] 加载完成: brimvale://localhost/splash.html";
// What the page shows once it shows an error.
constexpr std::string_view kErrorShown = "[TestProbe] splash tone=error status=";
// The reason itself, as the config reader words it.
constexpr std::string_view kReason = "解析配置文件失败";

TEST(SplashEndToEnd, AStartThatFailedBeforeThePageListenedIsShownInTheErrorTone) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{ \"gateway\": { \"port\": ");

  Launch launch;
  launch.command = {client_executable().string()};
  launch.environment = {{"BRIMVALE_TEST_SPLASH_PROBE", "1"}};
  auto client = ClientSession::launch(*ports, launch);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->wait_for_line(kSplashLoaded)) << "the splash page never loaded";
  // The failure was sent before the page listened (the start-up logs it
  // first). The bound is for liveness only: without the kept status the
  // page stays on "正在启动..." or shows a later, generic text.
  const auto splash = client->find_line(kSplashLoaded);
  const auto shown = client->wait_for_line(kErrorShown, 30s, splash.value_or(0));
  std::string log;
  for (const auto& line : client->lines()) log += line + "\n";
  ASSERT_TRUE(shown) << log;
  EXPECT_NE(shown->find(kReason), std::string::npos) << *shown;
}

}  // namespace
}  // namespace brimvale::e2e
