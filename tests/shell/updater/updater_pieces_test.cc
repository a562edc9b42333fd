// The facility's pure pieces: version order, the reading of Content-Length,
// status texts, the manifest's form, the trusted comment's words, the
// package buffer's growth and the package digest computed while the bytes
// arrive.
#include <gtest/gtest.h>

#include "shell/updater/http_status.h"
#include "shell/updater/package_buffer.h"
#include "shell/updater/package_digest.h"
#include "shell/updater/trusted_comment.h"
#include "shell/updater/update_manifest.h"
#include "support/semantic_version.h"

namespace brimvale::updater {
namespace {

// Followed by a thread, inline, and switched from one to the other when the
// buffer has to move: always the digest of all the bytes, in order.
TEST(PackageDigest, EqualsTheDigestOfTheWholeWhicheverWayItWasFed) {
  std::string whole;
  for (unsigned i = 0; i < 300000; ++i) whole += static_cast<char>(i * 7919u >> 3);
  Blake2bDigest expected{};
  crypto_generichash(expected.data(), expected.size(), reinterpret_cast<const unsigned char*>(whole.data()),
                     whole.size(), nullptr, 0);
  struct Row {
    const char* name;
    std::size_t reserved;  // 0: never followed
  };
  for (const Row row : {Row{"inline", 0}, Row{"followed", 300000}, Row{"followed, then moved", 100000}}) {
    PackageDigest digest;
    std::string buffer;
    if (row.reserved > 0) {
      buffer.reserve(row.reserved);
      digest.follow(buffer);
    }
    for (std::size_t at = 0; at < whole.size(); at += 4099) {
      const std::string_view chunk = std::string_view(whole).substr(at, 4099);
      if (buffer.size() + chunk.size() > buffer.capacity()) digest.stop_following();
      buffer.append(chunk);
      digest.appended(buffer, chunk);
    }
    EXPECT_EQ(digest.finish(), expected) << row.name;
  }
}

// The package is held in memory whole, and a server decides what it
// announces and sends: the client must never hold more than the limit. A
// buffer that grows holds its old and its new reservation at once while
// the bytes are copied, so each step counts both.
TEST(PackageBuffer, NeverHoldsMoreThanTheAnnouncedLengthOrTheLimit) {
  constexpr std::uint64_t limit = 4000;
  constexpr std::size_t margin = 64;
  struct Row {
    const char* name;
    std::optional<std::size_t> announced;
    std::vector<std::size_t> chunks;
    std::size_t bound;  // the most the buffer may hold, plus the margin
  };
  // A download refuses bytes past the announced length or the limit, so
  // the rows send no more than those.
  const Row rows[] = {
      {"announced just under the limit", 3999, {3999}, 3999},
      {"announced little", 10, {4, 6}, 10},
      {"announced a small package, sent in pieces", 1000, std::vector<std::size_t>(10, 100), 1000},
      {"announced nothing", 0, {}, 0},
      {"nothing announced, small chunks", std::nullopt, std::vector<std::size_t>(40, 100), limit},
      {"nothing announced, growing chunks", std::nullopt, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1953}, limit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string buffer;
    std::size_t peak = 0;
    std::size_t reservations = 0;
    const auto make_room = [&] {
      const std::size_t before = buffer.capacity();
      make_room_in_package_buffer(buffer, row.announced, limit);
      if (buffer.capacity() == before) return;
      ++reservations;
      peak = std::max(peak, before + buffer.capacity());
    };
    // As a download makes room: when the head arrives, then whenever a
    // chunk does not fit.
    make_room();
    std::string expected;
    for (const std::size_t chunk : row.chunks) {
      if (buffer.size() + chunk > buffer.capacity()) make_room();
      buffer.append(chunk, static_cast<char>('a' + reservations));
      expected.append(chunk, static_cast<char>('a' + reservations));
      peak = std::max(peak, buffer.capacity());
    }
    EXPECT_EQ(buffer, expected);
    EXPECT_LE(peak, row.bound + margin);
    EXPECT_LE(reservations, 1u);
  }
}

TEST(TrustedComment, NamesTheVersionAndTheFileAsWholeWords) {
  const std::string url = "https://example.org/d/brimvale-desktop-0.3.3.run?sig=1#x";
  EXPECT_EQ(package_file_name(url), "brimvale-desktop-0.3.3.run");
  EXPECT_TRUE(check_trusted_comment("version:0.3.3 file:brimvale-desktop-0.3.3.run", "0.3.3", url).ok());
  EXPECT_TRUE(check_trusted_comment("timestamp:1\tfile:brimvale-desktop-0.3.3.run\tversion:0.3.3", "0.3.3", url).ok());
  for (const char* comment : {"version:0.3.3", "file:brimvale-desktop-0.3.3.run", "version:0.3.3x file:brimvale-desktop-0.3.3.run",
                              "version:0.3.3 file:brimvale-desktop-0.3.3.run.old", ""}) {
    EXPECT_FALSE(check_trusted_comment(comment, "0.3.3", url).ok()) << comment;
  }
}

TEST(SemanticVersionOrder, NumbersThenPreReleasesBuildIgnored) {
  struct Row {
    const char* newer;
    const char* older;
  };
  const Row rows[] = {
      {"0.3.10", "0.3.2"},          // numbers, not text
      {"0.4.0", "0.3.99"},          {"1.0.0", "0.99.99"},
      {"1.0.0", "1.0.0-rc.1"},      // a release after its pre-releases
      {"1.0.0-rc.1", "1.0.0-beta"}, {"1.0.0-beta.11", "1.0.0-beta.2"},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1"},  // alphanumeric after numeric
      {"1.0.0-alpha.1", "1.0.0-alpha"},       // a longer list wins a tie
  };
  for (const auto& row : rows) {
    const auto newer = parse_semantic_version(row.newer);
    const auto older = parse_semantic_version(row.older);
    ASSERT_TRUE(newer.ok() && older.ok()) << row.newer << " " << row.older;
    EXPECT_TRUE(compare_precedence(*newer, *older) > 0) << row.newer << " > " << row.older;
    EXPECT_TRUE(compare_precedence(*older, *newer) < 0) << row.older << " < " << row.newer;
  }
  EXPECT_TRUE(compare_precedence(*parse_semantic_version("0.3.2+build.7"), *parse_semantic_version("0.3.2")) == 0);
}

TEST(ContentLength, OptionalPlusThenDigitsOnly) {
  struct Row {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> length;
  };
  const Row rows[] = {
      {"12", 12},
      {"+12", 12},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},  // overflow
      {"12a", std::nullopt},
      {"-12", std::nullopt},
      {"++12", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 2", std::nullopt},
      {"1\x7f", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_content_length(row.header), row.length) << (row.header ? *row.header : "(absent)");
  }
}

TEST(StatusText, StandardReasonOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(UpdateManifest, ReadsOurFormat) {
  const auto manifest = parse_update_manifest(R"({
    "version": "0.3.3", "notes": "修复", "pub_date": "2025-06-01T12:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://h/p.run", "signature": "c2ln"},
                  "windows-x86_64": {"url": "https://h/p.exe", "signature": "c2ln"}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.3.3");
  EXPECT_EQ(manifest->notes, "修复");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://h/p.run");
  EXPECT_EQ(manifest->platforms.size(), 2u);

  const auto no_notes = parse_update_manifest(R"({"version": "1.0.0", "notes": null, "platforms": {}})");
  ASSERT_TRUE(no_notes.ok());
  EXPECT_FALSE(no_notes->notes.has_value());
}

TEST(UpdateManifest, NamesWhatIsWrong) {
  struct Row {
    const char* json;
    const char* error;
  };
  const Row rows[] = {
      {"[]", "the update manifest is not a JSON object"},
      {"{", "the update manifest is not a JSON object"},
      {R"({"platforms": {}})", "the update manifest's version is missing or not a text"},
      {R"({"version": "0.3", "platforms": {}})",
       "the update manifest's version is not valid: version \"0.3\" is not MAJOR.MINOR.PATCH"},
      {R"({"version": "1.0.0", "notes": 5, "platforms": {}})", "the update manifest's notes is not a text"},
      {R"({"version": "1.0.0"})", "the update manifest's platforms are missing or not an object"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/p"}}})",
       "the update manifest's platform linux-x86_64 signature is missing or not a text"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "c2ln",
          "url": "https://h/brimvale-desktop-0.3.1.run\u0000/brimvale-desktop-0.3.3.run"}}})",
       "the update manifest's platform linux-x86_64 url holds a control character"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/p.run\r\nX: y", "signature": "c2ln"}}})",
       "the update manifest's platform linux-x86_64 url holds a control character"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/p\u007f.run", "signature": "c2ln"}}})",
       "the update manifest's platform linux-x86_64 url holds a control character"},
  };
  for (const auto& row : rows) {
    const auto manifest = parse_update_manifest(row.json);
    ASSERT_FALSE(manifest.ok()) << row.json;
    EXPECT_EQ(manifest.error(), row.error) << row.json;
  }
}

}  // namespace
}  // namespace brimvale::updater
