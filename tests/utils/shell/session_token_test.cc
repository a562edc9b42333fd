// The session gateway token: configuration first, then the cache, then one
// random token per process. Each case runs in its own process, so the cache
// starts empty.
#include "utils/shell/session_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "support/log.h"
#include "test_environment.h"
#include "utils/shell/paths.h"

namespace brimvale::utils {
namespace {

// The tests count these exact log lines to see how often each path ran: a token taken from the
// config, a config change, a new random token.
constexpr const char* kFromConfig = "[Shell] session_gateway_token: 使用 config 中的 token";
constexpr const char* kChanged = "[Shell] session_gateway_token: 检测到配置 token 变更，刷新会话 token";
constexpr const char* kGenerated = "[Shell] session_gateway_token: 生成随机 token";

void write_config(const std::string& text) { testing::write_text_file(config_file_path(), text); }

// Counts exact matches, so a message logged twice counts twice.
long count(const log::CaptureForTesting& logs, const std::string& message) {
  const auto messages = logs.messages();
  return std::count(messages.begin(), messages.end(), message);
}

bool is_lower_hex_64(const std::string& token) {
  return token.size() == 64 &&
         std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(SessionToken, WithoutConfigOneRandomTokenIsKept) {
  log::CaptureForTesting logs("info");
  const std::string first = session_gateway_token();
  EXPECT_TRUE(is_lower_hex_64(first)) << first;
  // The second call returns the cached token and logs no second generation.
  EXPECT_EQ(session_gateway_token(), first);
  EXPECT_EQ(count(logs, kGenerated), 1);
  // Each call of generate_random_token gives a new token; only session_gateway_token caches.
  EXPECT_NE(generate_random_token(), generate_random_token());
}

TEST(SessionToken, ConfigTokenWinsFollowsChangesAndOutlivesItsRemoval) {
  log::CaptureForTesting logs("info");
  write_config(R"({"gateway": {"auth": {"token": "first-token"}}})");
  EXPECT_EQ(session_gateway_token(), "first-token");
  EXPECT_EQ(session_gateway_token(), "first-token");
  // Its use is logged once, though the config is consulted again on the second call.
  EXPECT_EQ(count(logs, kFromConfig), 1);

  write_config(R"({"gateway": {"auth": {"token": "second-token"}}})");
  // A different config token replaces the cached one and logs the change.
  EXPECT_EQ(session_gateway_token(), "second-token");
  EXPECT_EQ(count(logs, kChanged), 1);

  // Configs without a usable token (missing, empty, not a string, not JSON, or JSON behind a byte
  // order mark) leave the cached token as it was.
  for (const char* without : {R"({"gateway": {"auth": {}}})", R"({"gateway": {"auth": {"token": ""}}})",
                              R"({"gateway": {"auth": {"token": 42}}})", "not json", "\xEF\xBB\xBF{}"}) {
    write_config(without);
    EXPECT_EQ(session_gateway_token(), "second-token") << without;
  }
  std::filesystem::remove(config_file_path());
  EXPECT_EQ(session_gateway_token(), "second-token");
  // No random token is made once a config token has been cached.
  EXPECT_EQ(count(logs, kGenerated), 0);
}

TEST(SessionToken, IgnoredConfigValuesLeadToARandomToken) {
  // A number is not taken as a token, and with the cache empty a random one is made.
  write_config(R"({"gateway": {"auth": {"token": 12345}}})");
  EXPECT_TRUE(is_lower_hex_64(session_gateway_token()));
}

TEST(SessionToken, EightThreadsAtOnceGetOneToken) {
  log::CaptureForTesting logs("info");
  std::vector<std::string> tokens(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // All eight threads ask at once; they must agree on one token and log one generation, so the
    // first call has to be serialised.
    threads.emplace_back([&tokens, i] { tokens[i] = session_gateway_token(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 1u);
  EXPECT_EQ(count(logs, kGenerated), 1);
}

}  // namespace
}  // namespace brimvale::utils
