// Update download throughput: a 256 MiB package from a loopback HTTPS server,
// printed as ratios to the curl program fetching the same URL, to a file (as
// a download that keeps the bytes; target: at least 0.8 for the whole
// download) and to /dev/null. Two figures: the facility's HTTPS transport
// alone, and the whole download as the command runs it, which also fills the
// package buffer in memory (huge pages: 4 KiB first-touch page faults cost
// more than the transfer on a virtual machine) and runs the minisign check
// (its digest computed while the bytes arrive). Best of three runs each.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fake_shell.h"
#include "shell/updater/updater.h"
#include "tls_test_server.h"

namespace {

using namespace brimvale;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = 256u << 20;
constexpr int kRuns = 3;

double best_seconds(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/brimvale-update-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  setenv("no_proxy", "127.0.0.1", 1);

  const auto authority = testing::TestCertificateAuthority::create(dir / "authority");
  const auto keys = testing::MinisignKeys::create(dir / "keys");
  testing::TlsTestServer server(authority);
  std::string package(kBytes, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 2654435761u) >> 13);
  server.serve("/package", 200, package);

  auto [app, fake] = testing::FakeShell::make();
  updater::UpdaterOptions options;
  options.current_version = "0.3.2";
  options.certificate_authority_file = authority.authority_pem;
  const nlohmann::json settings = {{"endpoints", {server.url("/manifest")}}, {"pubkey", keys.public_key_setting()}};
  if (!updater::register_updater(app, settings, options).ok()) return 1;
  const auto built = updater::build_updater(app);
  if (!built.ok()) return 1;
  updater::UpdateRecord update;
  update.version = "0.3.3";
  update.package_url = server.url("/package");
  update.signature = keys.sign(package, false, "version:0.3.3 file:package");

  const auto curl_to = [&](const std::string& output) {
    return best_seconds([&] {
      return testing::run_tool("curl", {"-s", "-f", "-o", output, "--cacert", authority.authority_pem.string(),
                                        update.package_url});
    });
  };
  const double curl_seconds = curl_to("/dev/null");
  const double curl_file_seconds = curl_to((dir / "curl-download").string());
  const double facility_seconds = best_seconds([&] {
    std::size_t received = 0;
    auto bytes = built->download_and_verify(
        update, [&](std::size_t chunk, std::optional<std::uint64_t>) { received += chunk; }, [] {});
    return bytes.ok() && received == kBytes;
  });

  const double transport_seconds = best_seconds([&] {
    updater::HttpsRequest request;
    request.url = update.package_url;
    request.certificate_authority_file = authority.authority_pem;
    std::size_t received = 0;
    const Status fetched = updater::https_get(
        request, [](const updater::ResponseHead&) { return Status(); },
        [&](std::string_view chunk) {
          received += chunk.size();
          return Status();
        });
    return fetched.ok() && received == kBytes;
  });

  const double mib = static_cast<double>(kBytes) / (1 << 20);
  std::printf("curl program, file:  %8.1f MiB/s\n", mib / curl_file_seconds);
  std::printf("curl program, null:  %8.1f MiB/s\n", mib / curl_seconds);
  std::printf("HTTPS transport:     %8.1f MiB/s (libcurl as the facility sets it up, bytes counted only)\n",
              mib / transport_seconds);
  std::printf("update facility:     %8.1f MiB/s (download, buffer and minisign check)\n", mib / facility_seconds);
  std::printf("ratio transport/curl to /dev/null: %8.2f\n", curl_seconds / transport_seconds);
  std::printf("ratio facility/curl to /dev/null:  %8.2f\n", curl_seconds / facility_seconds);
  std::printf("ratio facility/curl to a file:     %8.2f (target: at least 0.8)\n", curl_file_seconds / facility_seconds);
  std::filesystem::remove_all(dir);
  return 0;
}
