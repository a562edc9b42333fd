// The check and download commands against a local HTTPS server (a test
// certificate authority trusted only here) and packages signed with a
// throwaway minisign key.
#include "commands/desktop_updater/update_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/desktop_updater/update_state.h"
#include "fake_shell.h"
#include "call_recorder.h"
#include "main/dispatch.h"
#include "shell/task_runtime.h"
#include "shell/updater/updater.h"
#include "test_environment.h"
#include "tls_test_server.h"

namespace brimvale::desktop_updater {
namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using testing::TlsTestServer;

// The package path's last segment, brimvale-desktop.run, is the file name that publish's default
// trusted comment names.
constexpr const char* kManifestPath = "/update/latest-windows.json";
constexpr const char* kPackagePath = "/download/brimvale-desktop.run";

// Each test gets its own certificate authority, TLS server, minisign keys, fake shell and update
// state. SetUp registers the updater on the fake shell's app and manages the state there, so the
// commands find both through the app.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both spellings are set so that requests to the local server bypass any proxy taken from the
    // environment.
    testing::set_env("no_proxy", "127.0.0.1,localhost");
    testing::set_env("NO_PROXY", "127.0.0.1,localhost");
    ASSERT_TRUE(updater::register_updater(app, settings(), options()).ok());
    app.manage(state);
  }

  json settings() const {
    return json{{"endpoints", json::array({server.url(kManifestPath)})},
                {"pubkey", keys.public_key_setting()},
                {"windows", json{{"installMode", "passive"}}}};
  }
  updater::UpdaterOptions options() const {
    updater::UpdaterOptions options;
    // 0.3.2 is the baseline that an offered version must exceed, and it is also the version sent
    // in the user-agent.
    options.current_version = "0.3.2";
    // Trusting the test authority is what lets the local server's certificate pass;
    // AnUntrustedServerCertificateFailsTheCheck drops it.
    options.certificate_authority_file = authority.authority_pem;
    // Long enough for a loaded machine; the stall test shortens it.
    options.timing.stall_limit = std::chrono::seconds(20);
    return options;
  }

  // Publishes a manifest offering `version` whose linux package is `package`
  // at kPackagePath, signed for `signed_bytes` (the package by default) with
  // a trusted comment naming the version and file (or `trusted_comment`).
  void publish(const std::string& version, const std::string& package,
               std::optional<std::string> signed_bytes = std::nullopt,
               std::optional<std::string> trusted_comment = std::nullopt) {
    // The default comment holds tab-separated timestamp, version and file fields, matching what
    // TheSignaturesTrustedCommentMustNameTheVersionAndFile accepts.
    const std::string comment =
        trusted_comment.value_or("timestamp:1750000000\tversion:" + version + "\tfile:brimvale-desktop.run");
    const json manifest = {
        {"version", version},
        {"notes", "修复了一些问题"},
        {"pub_date", "2025-06-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url(kPackagePath)}, {"signature", keys.sign(signed_bytes.value_or(package), false, comment)}}},
          {"windows-x86_64", {{"url", server.url("/download/setup.exe")}, {"signature", "eA=="}}}}}};
    // serve replaces whatever was served at a path, so each call of publish changes both the
    // manifest and the package for the next request.
    server.serve(kManifestPath, 200, manifest.dump(), "Content-Type: application/json\r\n");
    server.serve(kPackagePath, 200, package);
  }

  // The status goes out through the pointer, and the events come back in the order the command
  // sent them.
  std::vector<OrderedJson> download(Status* result) {
    testing::RecordingChannel channel;
    *result = desktop_download_update(app, channel);
    return channel.messages();
  }

  // Yields nullopt both when no bytes are kept and when the lock reports the state broken.
  std::optional<std::string> downloaded_bytes() {
    auto guard = lock_updater_state(*state);
    return guard.ok() ? guard->downloaded_bytes() : std::nullopt;
  }

  testing::TestCertificateAuthority authority =
      testing::TestCertificateAuthority::create(testing::sandbox_dir() / "authority");
  TlsTestServer server{authority};
  testing::MinisignKeys keys = testing::MinisignKeys::create(testing::sandbox_dir() / "keys");
  std::shared_ptr<testing::FakeShell> fake = std::make_shared<testing::FakeShell>();
  shell::AppHandle app{fake};
  std::shared_ptr<DesktopUpdateState> state = std::make_shared<DesktopUpdateState>();
};

std::vector<std::string> event_names(const std::vector<OrderedJson>& events) {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event["event"]);
  return names;
}

// Versions compare as semantic versions against 0.3.2. 0.3.10 is newer numerically, and the
// pre-release 0.4.0-beta.1 still beats 0.3.2. 0.3.2-rc.1 is older, and "+rebuild" metadata leaves
// 0.3.2 equal. The pending update follows the latest check, set or cleared.
TEST_F(UpdateCommands, OnlyANewerVersionIsAnUpdate) {
  struct Row {
    const char* offered;
    bool update;
  };
  const Row rows[] = {{"0.3.10", true}, {"0.4.0-beta.1", true}, {"0.3.2", false},
                      {"0.3.2+rebuild", false}, {"0.3.2-rc.1", false}, {"0.3.1", false}};
  for (const auto& row : rows) {
    publish(row.offered, "pkg");
    const auto answer = desktop_check_for_update(app);
    ASSERT_TRUE(answer.ok()) << answer.error();
    if (row.update) {
      EXPECT_EQ(answer->dump(), OrderedJson({{"version", row.offered}, {"body", "修复了一些问题"}}).dump());
    } else {
      EXPECT_TRUE(answer->is_null()) << row.offered;
    }
    auto guard = lock_updater_state(*state);
    EXPECT_EQ(guard->pending_update().has_value(), row.update) << row.offered;
  }
  // The first request recorded is the first manifest fetch, so the user-agent checked is the one a
  // check sends.
  const auto request = server.requests().front();
  EXPECT_EQ(request.header("user-agent"), "brimvale-desktop/0.3.2");
}

TEST_F(UpdateCommands, CheckFailuresChangeNothing) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());

  struct Row {
    std::function<void()> serve;
    std::string error;
  };
  const Row rows[] = {
      {[&] { server.serve(kManifestPath, 404, "gone"); }, "检查更新失败: the update endpoint answered 404 Not Found"},
      {[&] { server.serve(kManifestPath, 200, "<html>"); }, "检查更新失败: the update manifest is not a JSON object"},
      {[&] { server.serve(kManifestPath, 200, R"({"version":"0.4.0","platforms":{}})"); },
       "检查更新失败: the update manifest has no package for linux-x86_64"},
  };
  for (const auto& row : rows) {
    row.serve();
    EXPECT_EQ(desktop_check_for_update(app).error(), row.error);
    auto guard = lock_updater_state(*state);
    ASSERT_TRUE(guard->pending_update().has_value());
    EXPECT_EQ(guard->pending_update()->version, "0.3.3");
  }
}

// The second app trusts only the system store, so the server's certificate from the test authority
// is rejected. Only the error's prefix is asserted.
TEST_F(UpdateCommands, AnUntrustedServerCertificateFailsTheCheck) {
  publish("0.3.3", "pkg");
  auto [other_app, other_fake] = testing::FakeShell::make();
  updater::UpdaterOptions untrusting = options();
  untrusting.certificate_authority_file.reset();  // the system store only
  ASSERT_TRUE(updater::register_updater(other_app, settings(), untrusting).ok());
  other_app.manage(std::make_shared<DesktopUpdateState>());
  const auto answer = desktop_check_for_update(other_app);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("检查更新失败: ", 0), 0u) << answer.error();
}

// A public key that is not a minisign file is accepted at registration and fails only at the first
// check. A plain http endpoint is refused at registration itself, with the endpoint quoted.
TEST_F(UpdateCommands, SettingsThatCannotMakeAnUpdater) {
  auto [other_app, other_fake] = testing::FakeShell::make();
  json broken = settings();
  broken["pubkey"] = "bm90IGEga2V5";
  ASSERT_TRUE(updater::register_updater(other_app, broken, options()).ok());
  EXPECT_EQ(desktop_check_for_update(other_app).error(),
            "初始化更新器失败: the public key is not a minisign public-key file");

  json plain_http = settings();
  plain_http["endpoints"] = json::array({"http://127.0.0.1/update/latest-windows.json"});
  EXPECT_EQ(updater::register_updater(other_app, plain_http, options()).error(),
            "updater endpoints must use https: \"http://127.0.0.1/update/latest-windows.json\"");
}

// Started carries the announced length, each Progress carries one chunk's length, and Finished
// closes the list. The chunk lengths must add up to the 300000 bytes of the package.
TEST_F(UpdateCommands, DownloadSendsStartedProgressFinishedThenKeepsTheVerifiedBytes) {
  const std::string package(300000, 'p');
  publish("0.3.3", package);
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  Status result;
  const auto events = download(&result);
  ASSERT_TRUE(result.ok()) << result.error();

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{"contentLength":300000}})");
  EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
  std::size_t received = 0;
  // Runs from the second event to the one before last, so Started and Finished are left out of the
  // sum.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(downloaded_bytes(), package);
  // The kept package holds the room of its announced length, not of the
  // package limit, for as long as the update waits to be installed.
  EXPECT_LE(lock_updater_state(*state)->downloaded_bytes()->capacity(), package.size() + 4096);
  // The last request is the package fetch, and the default accept header asks for octet-stream.
  const auto request = server.requests().back();
  EXPECT_EQ(request.path, kPackagePath);
  EXPECT_EQ(request.header("accept"), "application/octet-stream");

  // A check after the download drops the bytes; a check that finds nothing
  // drops the update too.
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  EXPECT_FALSE(downloaded_bytes().has_value());
  ASSERT_TRUE(download(&result).size() > 0 && result.ok());
  // Offering 0.3.2, which equals the current version, makes the check answer null and drops the
  // update. The next download then fails with no events at all.
  publish("0.3.2", package);
  EXPECT_TRUE(desktop_check_for_update(app)->is_null());
  EXPECT_FALSE(downloaded_bytes().has_value());
  EXPECT_EQ(download(&result).size(), 0u);
  EXPECT_EQ(result.error(), "更新信息缺失，请重新检查更新");
}

// A check that finishes while a download runs: the old package's bytes are
// never paired with the new manifest.
TEST_F(UpdateCommands, ACheckDuringADownloadDropsTheOldPackage) {
  const std::string old_package(1000, 'o');
  publish("0.3.3", old_package);
  ASSERT_TRUE(desktop_check_for_update(app).ok());

  // requested tells the test that the package request has arrived, and release lets the handler
  // answer only after the new check has finished.
  std::promise<void> requested;
  std::promise<void> release;
  // A shared_future is captured by value, so the handler keeps its own handle to wait on.
  std::shared_future<void> released = release.get_future().share();
  server.route(kPackagePath, [&, released](TlsTestServer::Connection& connection, const TlsTestServer::Request&) {
    requested.set_value();
    released.wait();
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + old_package);
  });
  Status result;
  // The download runs on its own thread, because its request is held until the check below
  // completes.
  std::thread downloading([&] { download(&result); });
  requested.get_future().wait();
  publish("0.3.4", std::string(1000, 'n'));
  const auto found = desktop_check_for_update(app);
  release.set_value();
  downloading.join();

  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ((*found)["version"], "0.3.4");
  // The download refuses to keep bytes fetched for 0.3.3 once the pending update has become 0.3.4,
  // and the new update stays pending.
  EXPECT_EQ(result.error(), "下载期间更新信息已变化，请重新下载");
  EXPECT_FALSE(downloaded_bytes().has_value());
  EXPECT_EQ(lock_updater_state(*state)->pending_update()->version, "0.3.4");
}

// Headers set on the pending update replace the default accept header for the package request.
TEST_F(UpdateCommands, TheUpdatesOwnAcceptHeaderIsKept) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  lock_updater_state(*state)->pending_update()->headers = {{"accept", "application/x-brimvale"}};
  Status result;
  download(&result);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(server.requests().back().header("accept"), "application/x-brimvale");
}

// Only digits, with an optional '+', count as a length. "12a" gives null, and so does 20 nines,
// since 10^20 exceeds the 64-bit maximum of about 1.8×10^19. Whatever the header, the body is read
// to the close and kept.
TEST_F(UpdateCommands, ContentLengthIsReadByTheStrictRule) {
  const std::string package = "twelve bytes";
  publish("0.3.3", package);
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  struct Row {
    std::string header_line;  // without CRLF; empty: none (closed by the server)
    std::string started;
  };
  const Row rows[] = {
      {"Content-Length: 12", R"({"event":"Started","data":{"contentLength":12}})"},
      {"Content-Length: +12", R"({"event":"Started","data":{"contentLength":12}})"},
      {"Content-Length: 12a", R"({"event":"Started","data":{"contentLength":null}})"},
      {"Content-Length: 99999999999999999999", R"({"event":"Started","data":{"contentLength":null}})"},
      {"", R"({"event":"Started","data":{"contentLength":null}})"},
  };
  for (const auto& row : rows) {
    server.serve_raw(kPackagePath, "HTTP/1.1 200 OK\r\n" + (row.header_line.empty() ? "" : row.header_line + "\r\n") +
                                       "Connection: close\r\n\r\n" + package);
    Status result;
    const auto events = download(&result);
    ASSERT_TRUE(result.ok()) << row.header_line << ": " << result.error();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().dump(), row.started) << row.header_line;
    EXPECT_EQ(downloaded_bytes(), package);
  }
}

// A non-success status fails before Started. The error names the status's standard reason, so 599
// shows "<unknown status code>" rather than the server's "Whatever".
TEST_F(UpdateCommands, StatusFailuresSendNoEvent) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  struct Row {
    std::string reply;
    std::string error;
  };
  const Row rows[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone",
       "下载更新失败: `Download request failed with status: 404 Not Found`"},
      {"HTTP/1.1 599 Whatever\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "下载更新失败: `Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& row : rows) {
    server.serve_raw(kPackagePath, row.reply);
    Status result;
    EXPECT_TRUE(download(&result).empty());
    EXPECT_EQ(result.error(), row.error);
  }
}

// A mismatching signature is detected only after every event, Finished included, has been sent. A
// body cut at 50 of 100 bytes stops after one Progress. Neither failure touches the previous
// bytes.
TEST_F(UpdateCommands, FailedDownloadsKeepThePreviousBytes) {
  const std::string package(5000, 'q');
  publish("0.3.3", package, std::string("something else"));
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  lock_updater_state(*state)->downloaded_bytes() = "previous";

  // A tampered package: every event, then the signature check fails.
  Status result;
  auto events = download(&result);
  EXPECT_EQ(result.error(), "下载更新失败: the signature does not match the package");
  EXPECT_EQ(event_names(events).back(), "Finished");
  EXPECT_EQ(downloaded_bytes(), "previous");

  // A body cut short: no Finished.
  server.serve_raw(kPackagePath, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
                                     std::string(50, 'q'));
  events = download(&result);
  EXPECT_EQ(result.error().rfind("下载更新失败: ", 0), 0u) << result.error();
  EXPECT_EQ(event_names(events), (std::vector<std::string>{"Started", "Progress"}));
  EXPECT_EQ(downloaded_bytes(), "previous");
}

// A validly signed package of another release, offered under this one's
// version or file name, is refused and nothing is kept.
TEST_F(UpdateCommands, TheSignaturesTrustedCommentMustNameTheVersionAndFile) {
  const std::string package(5000, 'v');
  const std::string refused =
      "下载更新失败: the signature's trusted comment does not name version 0.3.3 and file brimvale-desktop.run: ";
  struct Row {
    std::string comment;
    bool accepted;
  };
  const Row rows[] = {
      {"version:0.3.1 file:brimvale-desktop.run", false},
      {"version:0.3.3 file:brimvale-desktop-0.3.1.run", false},
      {"timestamp:1750000000\tfile:brimvale-desktop.run\thashed", false},  // minisign's own comment
      {"version:0.3.3.1 file:brimvale-desktop.run", false},
      {"file:brimvale-desktop.run", false},
      {"release version:0.3.3 file:brimvale-desktop.run", true},
  };
  for (const auto& row : rows) {
    publish("0.3.3", package, std::nullopt, row.comment);
    ASSERT_TRUE(desktop_check_for_update(app).ok());
    // Set before each download, "previous" shows that a refused package leaves the kept bytes
    // untouched.
    lock_updater_state(*state)->downloaded_bytes() = "previous";
    Status result;
    download(&result);
    if (row.accepted) {
      EXPECT_TRUE(result.ok()) << row.comment << ": " << result.error();
      EXPECT_EQ(downloaded_bytes(), package);
    } else {
      EXPECT_EQ(result.error(), refused + "\"" + row.comment + "\"") << row.comment;
      EXPECT_EQ(downloaded_bytes(), "previous") << row.comment;
    }
  }
}

// The file name the signature must name is the last segment of the path
// that is fetched: a package URL with dot segments is resolved once, and
// that one path is both fetched and read.
TEST_F(UpdateCommands, TheSignedFileNameIsTheNameOfTheFetchedPath) {
  const std::string package(5000, 'd');
  // Both paths are served, so the fetch succeeds either way and only the signed name decides
  // acceptance.
  server.serve(kPackagePath, 200, package);
  server.serve("/download/", 200, package);
  struct Row {
    std::string url_path;
    std::string signed_file;
    std::string fetched;
    bool accepted;
  };
  // "old/.." and "." resolve to the package path. A trailing ".." or its percent-encoded form
  // "%2e%2E" resolves to "/download/", whose empty last segment matches neither signed name.
  const Row rows[] = {
      {"/download/old/../brimvale-desktop.run", "brimvale-desktop.run", kPackagePath, true},
      {"/download/./brimvale-desktop.run", "brimvale-desktop.run", kPackagePath, true},
      {"/download/brimvale-desktop.run/..", "..", "/download/", false},
      {"/download/brimvale-desktop.run/%2e%2E", "%2e%2E", "/download/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url_path);
    const json manifest = {
        {"version", "0.3.3"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url(row.url_path)},
            {"signature", keys.sign(package, false, "version:0.3.3 file:" + row.signed_file)}}}}}};
    server.serve(kManifestPath, 200, manifest.dump());
    ASSERT_TRUE(desktop_check_for_update(app).ok());
    Status result;
    download(&result);
    EXPECT_EQ(result.ok(), row.accepted) << (result.ok() ? "accepted" : result.error());
    EXPECT_EQ(server.requests().back().path, row.fetched);
  }
}

// What a server may make the client hold: a manifest of at most 1 MiB and a
// package of at most 1 GiB by default, here shrunk so the test stays small.
// An announced length over the limit fails before any event; a body that
// grows past it (no length announced, or more than announced) fails as it
// does.
TEST_F(UpdateCommands, OversizedManifestsAndPackagesAreRefused) {
  EXPECT_EQ(updater::Limits{}.manifest_bytes, 1u << 20);
  EXPECT_EQ(updater::Limits{}.package_bytes, 1u << 30);
  auto [small_app, small_fake] = testing::FakeShell::make();
  updater::UpdaterOptions small = options();
  // Limits are shrunk to 2000 and 4000 bytes. small_app shares the fixture's state, so
  // downloaded_bytes reads what small_app kept.
  small.limits = {.manifest_bytes = 2000, .package_bytes = 4000};
  ASSERT_TRUE(updater::register_updater(small_app, settings(), small).ok());
  small_app.manage(state);

  const std::string padding(3000, ' ');
  // A 4000-byte package sits exactly at the limit and is accepted.
  publish("0.3.3", std::string(4000, 'p'));
  ASSERT_TRUE(desktop_check_for_update(small_app).ok()) << "a package of exactly the limit is fine";
  testing::RecordingChannel first;
  const Status at_limit = desktop_download_update(small_app, first);
  EXPECT_TRUE(at_limit.ok()) << at_limit.error();

  struct Row {
    std::string name;
    std::string package_reply;
    std::string error;
    bool announced;  // else refused as it arrives: no Finished
  };
  const std::string body(4001, 'p');
  // The chunk sizes are hexadecimal: "fa1" is 4001, one byte over the limit, and "c8" is 200,
  // twice the 100 announced. 2147483648 is 2^31 bytes, refused on the header alone.
  const Row rows[] = {
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 4001\r\nConnection: close\r\n\r\n" + body,
       "下载更新失败: the package is larger than 4000 bytes", false},
      {"announced far beyond", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nConnection: close\r\n\r\nabc",
       "下载更新失败: the package is larger than 4000 bytes", false},
      {"received", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
       "下载更新失败: the package is larger than 4000 bytes", true},
      // A chunked answer runs past the length it announced.
      {"announced just under, then more",
       "HTTP/1.1 200 OK\r\nContent-Length: 3999\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "fa1\r\n" + body + "\r\n0\r\n\r\n",
       "下载更新失败: the package is larger than 4000 bytes", false},
      // Within the limit but past its announced length.
      {"announced little, then more",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "c8\r\n" + std::string(200, 'p') + "\r\n0\r\n\r\n",
       "下载更新失败: the server sent more than the 100 bytes it announced", false},
  };
  for (const auto& row : rows) {
    server.serve_raw(kPackagePath, row.package_reply);
    lock_updater_state(*state)->downloaded_bytes() = "previous";
    testing::RecordingChannel channel;
    const Status result = desktop_download_update(small_app, channel);
    EXPECT_EQ(result.error(), row.error) << row.name;
    const auto names = event_names(channel.messages());
    if (row.announced) {
      EXPECT_TRUE(names.empty()) << row.name;
    } else {
      EXPECT_TRUE(names.empty() || names.back() != "Finished") << row.name;
    }
    EXPECT_EQ(downloaded_bytes(), "previous") << row.name;
  }

  // The manifest: over its limit, announced or not.
  const json big = {{"version", "0.3.3"}, {"notes", padding}, {"platforms", json::object()}};
  const std::string big_text = big.dump();
  for (const std::string& reply :
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big_text.size()) + "\r\nConnection: close\r\n\r\n" + big_text,
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big_text}) {
    server.serve_raw(kManifestPath, reply);
    EXPECT_EQ(desktop_check_for_update(small_app).error(), "检查更新失败: the update manifest is larger than 2000 bytes");
  }
}

// The transport follows redirects on https only: one to plain http fails
// and nothing is kept.
TEST_F(UpdateCommands, ARedirectMayNotLeaveHttps) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  server.serve("/moved.run", 200, "pkg");
  struct Row {
    std::string location;
    bool followed;
  };
  const Row rows[] = {
      {server.url("/moved.run"), true},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/moved.run", false},
  };
  for (const auto& row : rows) {
    server.serve_raw(kPackagePath, "HTTP/1.1 302 Found\r\nLocation: " + row.location +
                                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    lock_updater_state(*state)->downloaded_bytes() = "previous";
    Status result;
    download(&result);
    if (row.followed) {
      EXPECT_TRUE(result.ok()) << row.location << ": " << result.error();
      EXPECT_EQ(downloaded_bytes(), "pkg");
    } else {
      EXPECT_EQ(result.error().rfind("下载更新失败: ", 0), 0u) << result.error();
      EXPECT_NE(result.error().find("http"), std::string::npos) << result.error();
      EXPECT_EQ(downloaded_bytes(), "previous");
    }
  }
}

// With a one-second stall limit, the handler sends the headers and 11 of the 100 bytes, then holds
// the connection. The download fails after 1000 ms without data, no Finished is sent, and the
// bytes stay as they were.
TEST_F(UpdateCommands, AStalledBodyFailsAfterTheStallLimit) {
  auto [stalling_app, stalling_fake] = testing::FakeShell::make();
  updater::UpdaterOptions short_limit = options();
  short_limit.timing.stall_limit = std::chrono::milliseconds(1000);
  ASSERT_TRUE(updater::register_updater(stalling_app, settings(), short_limit).ok());
  stalling_app.manage(state);
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(stalling_app).ok());
  lock_updater_state(*state)->downloaded_bytes() = "previous";

  server.route(kPackagePath, [](TlsTestServer::Connection& connection, const TlsTestServer::Request&) {
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nfirst bytes");
    connection.hold_until_shutdown();
  });
  testing::RecordingChannel channel;
  const Status result = desktop_download_update(stalling_app, channel);
  EXPECT_EQ(result.error(), "下载更新失败: no data received for 1000 ms");
  const auto names = event_names(channel.messages());
  EXPECT_TRUE(names.empty() || names.back() != "Finished");
  EXPECT_EQ(downloaded_bytes(), "previous");
}

// An empty package sends neither Started nor Progress, only Finished. The kept value is an empty
// string, not nullopt.
TEST_F(UpdateCommands, AnEmptyBodySendsOnlyFinished) {
  publish("0.3.3", "");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  Status result;
  const auto events = download(&result);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(event_names(events), (std::vector<std::string>{"Finished"}));
  EXPECT_EQ(downloaded_bytes(), "");
}

// The URL is swapped to http after the check, and the download refuses it before any request or
// event.
TEST_F(UpdateCommands, APackageUrlThatIsNotHttpsIsRefused) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + kPackagePath;
  lock_updater_state(*state)->pending_update()->package_url = plain;
  Status result;
  EXPECT_TRUE(download(&result).empty());
  EXPECT_EQ(result.error(), "下载更新失败: refusing a URL that is not https: " + plain);
}

// Clearing the download drops only the bytes, so the same update downloads again without a new
// check. Clearing the pending update drops both the update and its bytes.
TEST_F(UpdateCommands, ClearingDropsWhatEachCommandNames) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  Status result;
  download(&result);
  ASSERT_TRUE(result.ok());

  ASSERT_TRUE(desktop_clear_downloaded_update(app).ok());
  EXPECT_FALSE(downloaded_bytes().has_value());
  download(&result);  // the same update again, without a new check
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(downloaded_bytes(), "pkg");

  ASSERT_TRUE(desktop_clear_pending_update(app).ok());
  EXPECT_FALSE(downloaded_bytes().has_value());
  EXPECT_EQ(download(&result).size(), 0u);
  EXPECT_EQ(result.error(), "更新信息缺失，请重新检查更新");
}

// An exception thrown while the guard is held marks the state broken. From then on every command
// returns kUpdateStateBroken, and the half-written bytes are never used.
TEST_F(UpdateCommands, AFailureInsideTheLockBreaksItForEveryCommand) {
  publish("0.3.3", "pkg");
  ASSERT_TRUE(desktop_check_for_update(app).ok());
  try {
    auto guard = lock_updater_state(*state);
    guard->downloaded_bytes() = "half";
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  const std::string broken(kUpdateStateBroken);
  EXPECT_EQ(desktop_check_for_update(app).error(), broken);
  Status result;
  EXPECT_TRUE(download(&result).empty());
  EXPECT_EQ(result.error(), broken);
  EXPECT_EQ(desktop_clear_pending_update(app).error(), broken);
  EXPECT_EQ(desktop_clear_downloaded_update(app).error(), broken);
}

// Each command is reached by name with JSON arguments. open_channel ignores its argument and hands
// back the one recording channel. Each answer is awaited before the next call, which fixes the
// order of answers.
TEST_F(UpdateCommands, ThePageReachesTheCommandsThroughDispatch) {
  publish("0.3.3", "pkg");
  testing::CallRecorder calls;
  auto channel = std::make_shared<testing::RecordingChannel>();
  const auto invoke = [&](const char* command, std::string arguments) {
    shell::Invocation call;
    call.command = command;
    call.arguments_json = std::move(arguments);
    call.reply = calls.reply(command);
    call.open_channel = [channel](const json&) -> std::shared_ptr<shell::EventChannel> { return channel; };
    app::dispatch_command(app, call);
  };
  invoke("desktop_check_for_update", "{}");
  ASSERT_TRUE(calls.wait_for(1));
  invoke("desktop_download_update", R"({"onEvent": {"id": 7}})");
  ASSERT_TRUE(calls.wait_for(2));
  invoke("desktop_clear_downloaded_update", "{}");
  ASSERT_TRUE(calls.wait_for(3));
  const auto answers = calls.answers();
  EXPECT_EQ(answers[0].answer.value.dump(), R"({"version":"0.3.3","body":"修复了一些问题"})");
  EXPECT_TRUE(answers[1].answer.ok) << answers[1].answer.error;
  EXPECT_EQ(event_names(channel->messages()), (std::vector<std::string>{"Started", "Progress", "Finished"}));
  EXPECT_TRUE(answers[2].answer.ok);
  EXPECT_FALSE(downloaded_bytes().has_value());
}

}  // namespace
}  // namespace brimvale::desktop_updater
