// The compiled-in configuration and the context built from it.
#include <gtest/gtest.h>
#include <sodium.h>

#include "pages/app_config.h"

namespace brimvale::pages {
namespace {

// The expected text is compared whole, so a directive or host that is reordered, dropped or added
// fails here, not only a missing one.
TEST(AppConfig, PolicyKeepsEveryDirectiveInOrderWithOurHosts) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost data: https:; "
            "connect-src 'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:* "
            "http://127.0.0.1:* ws://127.0.0.1:* https://api-fallback.brimvale.example "
            "https://api.brimvale.example https://www.brimvale.example");
}

TEST(AppConfig, UpdaterSettingsCarryOurMinisignKeyAndHttpsEndpoint) {
  const nlohmann::json updater = updater_settings();
  // There must be exactly three keys, so an extra setting fails even when the three checked below
  // are right.
  EXPECT_EQ(updater.size(), 3u);
  EXPECT_EQ(updater["endpoints"],
            nlohmann::json::array({"https://www.brimvale.example/update/latest-windows.json"}));
  EXPECT_EQ(updater["windows"], (nlohmann::json{{"installMode", "passive"}}));

  const std::string pubkey = updater["pubkey"];
  // 152 base64 characters decode to 113 bytes. The comment prefix is 39 bytes, plus 16 key-id
  // digits and a newline (56 in all). The key line is 56 base64 characters for the 42-byte key,
  // plus a final newline (57).
  ASSERT_EQ(pubkey.size(), 152u);
  // The buffer is as long as the base64 text, which is more than the three quarters of it that
  // decoding yields; length then reports the real decoded size.
  std::string file(pubkey.size(), '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), pubkey.data(),
                              pubkey.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(length);
  // A comment naming the 16-digit key id, then "Ed" + key id + 32-byte key.
  const std::string comment = "untrusted comment: minisign public key ";
  ASSERT_EQ(file.rfind(comment, 0), 0u) << file;
  const std::size_t line_end = file.find('\n');
  EXPECT_EQ(line_end - comment.size(), 16u);
  // Starts after the first newline, and the -2 leaves out both that newline and the file's final
  // one, so only the base64 key line is decoded.
  const std::string key_line = file.substr(line_end + 1, file.size() - line_end - 2);
  unsigned char key[42];
  ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.data(), key_line.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // The 42 bytes are the two-byte "Ed" tag, 8 bytes of key id (the 16 digits above) and the
  // 32-byte key.
  EXPECT_EQ(length, 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
}

TEST(AppConfig, ContextHoldsWindowIdentityPackageIconAndTable) {
  const auto context = build_app_context();
  ASSERT_TRUE(context.ok()) << context.error();
  const AppConfig& config = context->config;
  EXPECT_EQ(config.product_name, "Brimvale桌面版");
  // 17 is a UTF-8 byte count: 8 for the Latin letters and 3 for each of the three CJK characters,
  // so size() counts bytes, not characters.
  EXPECT_EQ(config.product_name.size(), 17u);
  EXPECT_EQ(config.version, "0.3.2");
  EXPECT_EQ(config.identifier, "com.brimvale.desktop");
  EXPECT_TRUE(config.global_bridge);
  EXPECT_EQ(config.plugins.size(), 1u);
  EXPECT_EQ(config.plugins.at("updater"), updater_settings());
  EXPECT_EQ(config.bundle_icons.size(), 5u);

  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "/splash.html");
  EXPECT_EQ(window.title, config.product_name);
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 900);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_FALSE(window.max_width.has_value());
  EXPECT_TRUE(window.center && window.devtools && window.maximizable && window.resizable);

  EXPECT_EQ(context->package.name, config.product_name);
  // The two empty strings are the absent pre-release and build parts.
  EXPECT_EQ(context->package.version, (SemanticVersion{0, 3, 2, "", ""}));
  EXPECT_EQ(context->package.description, "Brimvale AI 助手桌面客户端");
  EXPECT_EQ(context->package.package_name, "brimvale-desktop");

  EXPECT_EQ(context->default_window_icon.width, 32u);
  // 4096 bytes is 32 x 32 pixels at 4 bytes each, so the height follows from this size.
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  // Compared by address: the context points at the very object main_window_grant() returns.
  EXPECT_EQ(context->permissions, &main_window_grant());

  // The window's page is in the table, with its inline script's digest.
  EXPECT_TRUE(context->assets.contains(window.url));
  EXPECT_FALSE(context->assets.script_digests(window.url).empty());
}

TEST(AppConfig, SemanticVersionsParseOrFailAsValues) {
  struct Row {
    std::string_view text;
    bool ok;
    SemanticVersion version;
  };
  const Row rows[] = {
      {"0.3.2", true, {0, 3, 2, "", ""}},
      {"10.20.30-rc.1+build.5", true, {10, 20, 30, "rc.1", "build.5"}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.x.3", false, {}},
      {"1.2.3-", false, {}},
      {"", false, {}},
  };
  for (const Row& row : rows) {
    const auto parsed = parse_semantic_version(row.text);
    EXPECT_EQ(parsed.ok(), row.ok) << row.text;
    // Dereferences only when both agree on success; a parse that wrongly succeeds has already been
    // reported on the line above.
    if (parsed.ok() && row.ok) {
      EXPECT_EQ(*parsed, row.version) << row.text;
    }
  }
}

}  // namespace
}  // namespace brimvale::pages
