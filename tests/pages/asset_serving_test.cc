// Serving the asset table: request paths to keys with their fallbacks and
// debug lines, content types, and the per-request policy with fresh nonces.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "fixture_table.h"
#include "pages/app_config.h"
#include "pages/asset_serving.h"
#include "support/log.h"

namespace brimvale::pages {
namespace {

// A short policy of its own keeps the expected strings readable; the real policy is used only in
// the random-nonce test.
const std::string kPolicy = "default-src 'self'; script-src 'self' 'unsafe-inline'; "
                            "style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Unwraps serve_asset's optional result. On any failure it records the failure and returns an
// empty ServedAsset, so a table-driven loop goes on to its other rows.
ServedAsset serve_ok(std::string_view path, const NonceSource& nonces = random_nonce) {
  auto served = serve_asset(testing::fixture_table(), kPolicy, path, nonces);
  EXPECT_TRUE(served.has_value()) << path;
  if (!served) return {};
  EXPECT_TRUE(served->ok()) << served->error();
  return served->ok() ? served->value() : ServedAsset{};
}

TEST(AssetServing, RequestPathsFindTheirPages) {
  struct Row {
    std::string_view path;
    std::string_view key;
    std::string_view content_type;
  };
  // Percent escapes are decoded before lookup, and backslashes become "/". A path matching nothing
  // ends at /index.html. The content type follows the extension, with text/plain for an unknown
  // one and application/octet-stream for .bin.
  const Row rows[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/splash.html", "/splash.html", "text/html"},
      {"/splash.html/", "/splash.html", "text/html"},  // one trailing "/" dropped
      {"/splash", "/splash.html", "text/html"},        // first fallback
      {"/docs", "/docs/index.html", "text/html"},      // second fallback
      {"/docs/", "/docs/index.html", "text/html"},
      {"/Splash.html", "/index.html", "text/html"},  // keys are case-sensitive
      {"/%73plash.html", "/splash.html", "text/html"},
      {"%2Fsplash.html", "/splash.html", "text/html"},     // decodes to the key itself
      {"/%2Fsplash.html", "/index.html", "text/html"},     // "//splash.html" is no key
      {"/assets%2Fapp.js", "/assets/app.js", "text/javascript"},
      {"\\assets\\app.js", "/assets/app.js", "text/javascript"},
      {"/%zzsplash.html", "/index.html", "text/html"},     // a bad escape stays as written
      {"/nowhere/deeper", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/favicon.png", "/favicon.png", "image/png"},
      {"/notes.unknownext", "/notes.unknownext", "text/plain"},
      {"/blob.bin", "/blob.bin", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    const ServedAsset served = serve_ok(row.path);
    EXPECT_EQ(served.key, row.key) << "path " << row.path;
    EXPECT_EQ(served.content_type, row.content_type) << "path " << row.path;
    // A policy header comes with text/html only.
    EXPECT_EQ(served.content_security_policy.has_value(), row.content_type == "text/html")
        << "only pages carry a policy: " << row.path;
  }
}

// Each fallback is logged before it is tried, in the order name.html, name/index.html, then
// index.html; a path found as written logs nothing.
TEST(AssetServing, EachFallbackIsAnnouncedByItsDebugLine) {
  {
    log::CaptureForTesting capture("debug");
    // /splash is found at the first fallback, so only one line is logged.
    serve_ok("/splash");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Asset `/splash` not found; fallback to /splash.html"});
  }
  {
    log::CaptureForTesting capture("debug");
    serve_ok("/nowhere");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "Asset `/nowhere` not found; fallback to /nowhere.html",
                                      "Asset `/nowhere` not found; fallback to /nowhere/index.html",
                                      "Asset `/nowhere` not found; fallback to index.html",
                                  }));
  }
  {
    log::CaptureForTesting capture("debug");
    serve_ok("/splash.html");
    EXPECT_TRUE(capture.messages().empty());
  }
}

TEST(AssetServing, ATableWithoutAnIndexPageAnswersNotFound) {
  // With all six fields null or zero the table has no entries. With no /index.html to fall back
  // to, the answer is an empty optional (not found), not an error result.
  const AssetTableData empty{nullptr, 0, nullptr, 0, nullptr, 0};
  EXPECT_FALSE(serve_asset(EmbeddedAssetTable(empty), kPolicy, "/anything").has_value());
}

TEST(AssetServing, PolicyGetsNoncesThenPageDigestsThenGlobalDigests) {
  std::uint64_t next = 41;
  // Counts up from 41, so nonces come out as 42, 43 and 44 in the order serve_asset asks for them.
  // next is shared, so the second request continues at 44.
  const NonceSource counting = [&next] { return ++next; };
  const auto table = testing::fixture_table();

  const ServedAsset page = serve_ok("/with-script-nonce.html", counting);
  // Each script tag with src gets one nonce, in document order, and each nonce is appended to
  // script-src after the existing sources.
  EXPECT_NE(page.body.find("<script nonce=\"42\" src"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<script nonce=\"43\" src"), std::string::npos) << page.body;
  std::string globals;
  // script_digests already lists this page's digests followed by the global ones; the policy
  // carries them in that order after the nonces.
  for (auto digest : table.script_digests("/with-script-nonce.html")) globals += " " + std::string(digest);
  EXPECT_EQ(*page.content_security_policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-42' 'nonce-43'" + globals +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:");

  const ServedAsset splash = serve_ok("/splash.html", counting);
  std::string digests;
  for (auto digest : table.script_digests("/splash.html")) digests += " " + std::string(digest);
  // The splash page has no script tag that takes a nonce. Its style tag takes 44, which is
  // appended to style-src instead.
  EXPECT_EQ(*splash.content_security_policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline'" + digests +
                "; style-src 'self' 'unsafe-inline' 'nonce-44'; img-src 'self' data:");
  EXPECT_NE(splash.body.find("<style nonce=\"44\">"), std::string::npos);
}

TEST(AssetServing, TwoRequestsGetDifferentRandomNoncesInPageAndHeader) {
  const std::regex body_nonce("<style nonce=\"([0-9]+)\">");
  const std::regex header_nonce("style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)'");
  std::set<std::string> seen;
  for (int request = 0; request < 2; ++request) {
    // The real compiled-in splash page under the real policy.
    auto served = serve_asset(EmbeddedAssetTable::embedded(), content_security_policy(), "/splash.html");
    ASSERT_TRUE(served && served->ok());
    const ServedAsset& page = served->value();
    std::smatch in_body, in_header;
    ASSERT_TRUE(std::regex_search(page.body, in_body, body_nonce));
    ASSERT_TRUE(std::regex_search(*page.content_security_policy, in_header, header_nonce));
    // The page's style tag and the header must carry the same nonce, and no placeholder may be
    // left in the body.
    EXPECT_EQ(in_body[1], in_header[1]);
    EXPECT_EQ(page.body.find(kStyleNoncePlaceholder), std::string::npos);
    seen.insert(in_body[1]);
  }
  // Two entries in the set mean the two requests drew different nonces.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(AssetServing, ExtendingThePolicyKeepsDirectivesAndSkipsMissingOnes) {
  // Separators are rebuilt as "; ", with empty and space-padded ones dropped, and the source is
  // added at the end of the named directive.
  EXPECT_EQ(extend_csp_directive("default-src 'self';  script-src 'self' ;", "script-src", "'nonce-1'"),
            "default-src 'self'; script-src 'self' 'nonce-1'");
  // An absent directive is not created; the policy comes back unchanged.
  EXPECT_EQ(extend_csp_directive("default-src 'self'", "style-src", "'nonce-1'"), "default-src 'self'");
  // Directive names match whole, so script-src-elem is not taken for script-src.
  EXPECT_EQ(extend_csp_directive("script-src-elem 'self'", "script-src", "'nonce-1'"),
            "script-src-elem 'self'");
}

}  // namespace
}  // namespace brimvale::pages
