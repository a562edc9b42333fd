/*
 * Checks the URL parser against how a browser reads hosts. For http, https, ws and file, the host
 * is lowercased, IPv4 shorthand becomes dotted decimal and IPv6 is compressed, while other schemes
 * keep the host as written apart from percent-encoding. Each accepted case must parse before its
 * host and port are compared, and a second list must be refused outright. Further tests re-parse
 * normalised() output to show it is stable, and check origin(), path_of and without_dot_segments;
 * the last two leave text that is not a URL untouched.
 */
#include "support/url.h"

#include <gtest/gtest.h>

namespace brimvale::url {
namespace {

TEST(Url, HostsAreReadAsABrowserReadsThem) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:28789/#token=x", "127.0.0.1", 28789},
      {"http://LOCALHOST:1/", "localhost", 1},
      {"http://2130706433/", "127.0.0.1", std::nullopt},
      {"http://0x7f.1/", "127.0.0.1", std::nullopt},
      {"http://127.1/", "127.0.0.1", std::nullopt},
      {"http://0177.0.0.01/", "127.0.0.1", std::nullopt},
      {"http://127.0.0.1.:80/", "127.0.0.1", std::nullopt},  // default port dropped
      {"https://127.0.0.1.evil/", "127.0.0.1.evil", std::nullopt},
      {"http://user:pw@localhost:5/x", "localhost", 5},
      {"ws://localhost:9/socket", "localhost", 9},
      {"http:\\\\localhost\\x", "localhost", std::nullopt},
      {"brimvale://localhost/splash.html", "localhost", std::nullopt},
      {"about:blank", std::nullopt, std::nullopt},
      {"data:text/html,hi", std::nullopt, std::nullopt},
      {"file:///etc/passwd", "", std::nullopt},
      {"file://localhost/etc/passwd", "", std::nullopt},
      {"foo:///x", "", std::nullopt},
      {"http://[::1]:80/", "[::1]", std::nullopt},
      {"http://[0:0:0:0:0:0:0:1]:8/", "[::1]", 8},
      {"http://[::FFFF:127.0.0.1]/", "[::ffff:7f00:1]", std::nullopt},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]", std::nullopt},
      {"http://[1:0::]/", "[1::]", std::nullopt},
      // Other schemes keep their host as written: no IPv4 forms, no case.
      {"foo://0x7f.1/", "0x7f.1", std::nullopt},
      {"foo://2130706433:5/", "2130706433", 5},
      {"foo://LocalHost/", "LocalHost", std::nullopt},
      {"foo://a%zz\xC3\xA9\x01/", "a%zz%C3%A9%01", std::nullopt},
      {"foo://[::1]/", "[::1]", std::nullopt},
      {"file://0x7f.1/x", "127.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    // ASSERT ends the test on a failed parse, so parsed-> below is never read from an empty
    // result, and streaming the text names the failing case.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->host, c.host) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
  }
}

TEST(Url, RefusesWhatABrowserRefuses) {
  // Covers an octet over 255, a fifth IPv4 part, a port over 65535 or with a letter in it, an
  // empty host, a space in the host, and a file URL with a port.
  for (const char* text : {"no scheme", "http://256.0.0.1/", "http://1.2.3.4.5/", "http://host:99999/",
                           "http://host:8x/", "http:///", "http://a b/",
                           // Brackets hold an IPv6 address and nothing else.
                           "http://[::1]:1x:/", "http://[foo]/", "http://[::1/", "http://[::1]x/",
                           "http://a[::1]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[1::2::3]/",
                           "http://[::1.2.3]/", "http://[::01.2.3.4]/", "http://[1:2:3:4:5:6:7:1.2.3.4]/",
                           "http://[:1]/", "http://[1:]/", "foo://[foo]/", "foo://a b/", "foo://a^b/", "foo://:5/x",
                           "file://localhost:2/d"}) {
    EXPECT_FALSE(parse(text).has_value()) << text;
  }
}

TEST(Url, NormalisedFormReadsBackToTheSameParts) {
  for (const char* text : {"http://[0::1]:81/x", "HTTP://0x7F.1:80", "foo://0x7f.1:9/a", "foo://A\x7F\xFF/",
                           "ws://[1:2:3:4:5:6:1.2.3.4]/", "brimvale://localhost/splash.html", "file:///etc",
                           "h:///////ttp://///////.1/"}) {
    SCOPED_TRACE(text);
    const auto first = parse(text);
    ASSERT_TRUE(first.has_value());
    // Parsing the normalised text again must give the same scheme, host, port and text, so one
    // pass of normalised() already reaches a stable form.
    const auto again = parse(first->normalised());
    ASSERT_TRUE(again.has_value()) << first->normalised();
    EXPECT_EQ(again->scheme, first->scheme);
    EXPECT_EQ(again->host, first->host);
    EXPECT_EQ(again->port, first->port);
    EXPECT_EQ(again->normalised(), first->normalised());
  }
}

TEST(Url, OriginAndNormalisedForm) {
  const auto parsed = parse("HTTP://LocalHost:8080/a?b#c");
  ASSERT_TRUE(parsed.has_value());
  // The origin lowercases scheme and host and keeps the non-default port, but drops path, query
  // and fragment.
  EXPECT_EQ(parsed->origin(), "http://localhost:8080");
  EXPECT_EQ(parsed->normalised(), "http://localhost:8080/a?b#c");
  // An empty path is written as / and the hex shorthand as dotted decimal.
  EXPECT_EQ(parse("http://0x7f.1")->normalised(), "http://127.0.0.1/");
}

TEST(Url, PathWithoutQueryOrFragment) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://h:8443/d/Setup.EXE?x=/y.zip#f", "/d/Setup.EXE"},
      {"https://h", ""},
      {"https://h/#only", "/"},
      {"not a url/a.run?q", "not a url/a.run"},
  };
  // path_of stops at the first ? or #, gives an empty path when none is written, and for text that
  // is not a URL returns everything before the ?.
  for (const auto& [text, path] : rows) EXPECT_EQ(path_of(text), path) << text;
}

// The path as a server resolves it, so that a name read from it is the name
// of what is fetched.
TEST(Url, DotSegmentsResolved) {
  // A .. drops the segment before it and never climbs above the root, a trailing . or .. leaves a
  // trailing slash, %2E counts as a dot, and query and fragment are left alone; in a//../b the ..
  // drops the empty segment between the two slashes.
  const std::pair<const char*, const char*> rows[] = {
      {"https://h/d/old/../brimvale.run", "https://h/d/brimvale.run"},
      {"https://h/d/brimvale.run/..", "https://h/d/"},
      {"https://h/d/brimvale.run/.", "https://h/d/brimvale.run/"},
      {"https://h/../../a/./b", "https://h/a/b"},
      {"https://h/d/x/%2E%2e/y/.%2e?q=/../z#/..", "https://h/d/?q=/../z#/.."},
      {"https://h:8443/a//../b", "https://h:8443/a/b"},
      {"https://h/a/..b/...", "https://h/a/..b/..."},
      {"https://h/a/b", "https://h/a/b"},
      {"https://h", "https://h"},
      {"not a url/../x", "not a url/../x"},
  };
  for (const auto& [text, resolved] : rows) EXPECT_EQ(without_dot_segments(text), resolved) << text;
}

}  // namespace
}  // namespace brimvale::url
