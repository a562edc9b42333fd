#include <gtest/gtest.h>

#include "support/redact.h"
#include "support/time_format.h"

namespace brimvale {
namespace {

TEST(Redact, SecretMemberNames) {
  for (const char* name : {"token", "botToken", "appSecret", "password", "apiKey", "api_key", "aesKey",
                           "encodingAESKey", "clientSecret", "accessToken"}) {
    EXPECT_TRUE(redact::is_secret_member_name(name)) << name;
  }
  for (const char* name : {"maxTokens", "contextTokens", "tokenizer", "baseUrl", "enabled", "keys"}) {
    EXPECT_FALSE(redact::is_secret_member_name(name)) << name;
  }
}

TEST(Redact, JsonDumpsHideSecretsAtAnyDepth) {
  const auto doc = nlohmann::json::parse(R"({
    "gateway": {"auth": {"token": "abc"}, "port": 1},
    "models": {"providers": {"x": {"apiKey": "sk-1", "maxTokens": 4096, "baseUrl": "https://u:p@h/v1"}}},
    "channels": {"discord": {"botToken": ["a", "b"]}}
  })");
  const auto redacted = redact::json_value(doc);
  EXPECT_EQ(redacted["gateway"]["auth"]["token"], "***");
  EXPECT_EQ(redacted["gateway"]["port"], 1);
  EXPECT_EQ(redacted["models"]["providers"]["x"]["apiKey"], "***");
  EXPECT_EQ(redacted["models"]["providers"]["x"]["maxTokens"], 4096);
  EXPECT_EQ(redacted["models"]["providers"]["x"]["baseUrl"], "https://***@h/v1");
  EXPECT_EQ(redacted["channels"]["discord"]["botToken"], nlohmann::json::parse(R"(["***", "***"])"));
}

TEST(Redact, EnvironmentSectionsHideEveryValue) {
  // Variables handed to children hold secrets under any name.
  const auto doc = nlohmann::ordered_json::parse(R"({
    "env": {"vars": {"GH_PAT": "ghp_1", "DEBUG": "1"}, "SHELL_ENV": "x"},
    "plugins": {"entries": {"p": {"enabled": true, "env": {"SERVICE_CRED": "c-2", "PORT": 81}}}}
  })");
  const auto redacted = redact::json_value(doc);
  EXPECT_EQ(redacted["env"]["vars"]["GH_PAT"], "***");
  EXPECT_EQ(redacted["env"]["vars"]["DEBUG"], "***");
  EXPECT_EQ(redacted["env"]["SHELL_ENV"], "***");
  EXPECT_EQ(redacted["plugins"]["entries"]["p"]["env"]["SERVICE_CRED"], "***");
  EXPECT_EQ(redacted["plugins"]["entries"]["p"]["env"]["PORT"], "***");
  EXPECT_EQ(redacted["plugins"]["entries"]["p"]["enabled"], true);
}

TEST(Redact, TextFormsOfSecrets) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:28789/#token=abc%2Bd", "http://127.0.0.1:28789/#token=***"},
      {"url http://x/?a=1&token=zz&b=2 end", "url http://x/?a=1&token=***&b=2 end"},
      {"proxy http://user:pa%40ss@proxy.local:8080", "proxy http://***@proxy.local:8080"},
      {"http://host/path@x", "http://host/path@x"},
      {"maxtoken=5 stays", "maxtoken=5 stays"},
      {"no secrets here", "no secrets here"},
      // Proxy lists: a URL that follows another one without a path between.
      {"http://a.example,https://user:pw@b.example", "http://a.example,https://***@b.example"},
      {"http://u:p@a,https://v:q@b:1/x", "http://***@a,https://***@b:1/x"},
      {"socks5://a;http://u:p@b", "socks5://a;http://***@b"},
      {"?token=a&token=b&token=", "?token=***&token=***&token="},
  };
  for (const auto& c : cases) EXPECT_EQ(redact::text(c.text), c.redacted) << c.text;
}

TEST(Redact, LongTextsOfManyUrlsAreMaskedInOnePass) {
  // Megabytes of URLs and parameters: a scan that looks back over the text
  // for every "://" or rewrites it for every mask would not end in time.
  std::string many_urls, expected_urls, many_tokens, expected_tokens;
  for (int i = 0; i < 500000; ++i) {
    many_urls += "http://a,";
    expected_urls += "http://a,";
    many_tokens += "&token=s";
    expected_tokens += "&token=***";
  }
  many_urls += "https://user:pw@b";
  expected_urls += "https://***@b";
  EXPECT_EQ(redact::text(many_urls), expected_urls);
  EXPECT_EQ(redact::text(many_tokens), expected_tokens);
  const std::string credentials(2000000, '@');
  EXPECT_EQ(redact::text("http://" + credentials + "host"), "http://***@host");
}

TEST(TimeFormat, Rfc3339FractionDigits) {
  using namespace std::chrono;
  const time_format::WallTime base{seconds(1797094879)};  // 2026-12-12T17:01:19Z
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2026-12-12T17:01:19+00:00"},
      {milliseconds(123), "2026-12-12T17:01:19.123+00:00"},
      {microseconds(123456), "2026-12-12T17:01:19.123456+00:00"},
      {nanoseconds(123456700), "2026-12-12T17:01:19.123456700+00:00"},
      {nanoseconds(1), "2026-12-12T17:01:19.000000001+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_format::rfc3339_utc(base + duration_cast<system_clock::duration>(c.fraction)), c.text);
  }
  EXPECT_EQ(time_format::log_stamp(base + milliseconds(999)), "2026-12-12T17:01:19Z");
}

}  // namespace
}  // namespace brimvale
