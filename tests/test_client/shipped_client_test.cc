// The client users run carries none of the test build's settings: it cannot
// read a variable whose name it does not hold, so neither test variable (nor
// anything else named BRIMVALE_TEST_) can move its ports or its health loop.
// The test build, made from the same sources, does hold them.
#include <gtest/gtest.h>

#include <string>

#include "test_environment.h"

namespace brimvale::test_client {
namespace {

TEST(ShippedClient, HoldsNoTestSettingWhileTheTestBuildDoes) {
  const std::string shipped = testing::read_text_file(BRIMVALE_CLIENT_EXECUTABLE);
  const std::string test_build = testing::read_text_file(BRIMVALE_TEST_CLIENT_EXECUTABLE);
  ASSERT_GT(shipped.size(), 100000u) << BRIMVALE_CLIENT_EXECUTABLE;
  ASSERT_GT(test_build.size(), 100000u) << BRIMVALE_TEST_CLIENT_EXECUTABLE;
  for (const char* name : {"BRIMVALE_TEST_GATEWAY_PORTS", "BRIMVALE_TEST_HEALTH_INTERVAL_MS"}) {
    EXPECT_NE(test_build.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(shipped.find("BRIMVALE_TEST_"), std::string::npos);
}

}  // namespace
}  // namespace brimvale::test_client
