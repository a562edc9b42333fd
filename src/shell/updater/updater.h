// The self-update facility of the shell: registered once at set-up from the
// updater settings of the application configuration (endpoints, pubkey,
// windows.installMode), then built into an Updater by each check. It checks
// the update manifest (update_manifest.h) of the configured endpoint over
// HTTPS, downloads a package with progress callbacks and verifies it with
// minisign against the configured public key before handing it over.
//
// Its own texts (after the callers' prefixes) are English; the status text of
// a failed download is fixed: "`Download request failed with status: 404 Not
// Found`".
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/updater/https_get.h"
#include "shell/updater/minisign.h"
#include "support/result.h"

namespace brimvale::updater {

struct Timing {
  // A check or download that receives no byte for this long fails.
  std::chrono::milliseconds stall_limit{60'000};
};

// What a hostile or broken server may make the client hold in memory.
struct Limits {
  std::uint64_t manifest_bytes = 1ULL << 20;
  std::uint64_t package_bytes = 1ULL << 30;  // announced or received
};

// What the running client tells the facility besides the settings.
struct UpdaterOptions {
  std::string current_version;          // the running client's version
  std::string platform = "linux-x86_64";  // the manifest entry this client installs
  // Trusted in place of the system store: tests only.
  std::optional<std::filesystem::path> certificate_authority_file;
  Timing timing;
  Limits limits;
};

// One update the manifest offers: the facility's record, kept whole between
// the check and the download.
struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string package_url;
  std::string signature;  // Base64 of the .minisig file
  // Request settings of the download (none configured: the defaults).
  HeaderList headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

// The registered facility: a managed record of the application.
struct UpdaterPlugin {
  nlohmann::json settings;
  UpdaterOptions options;
};

// Registers the facility: refuses an endpoint that is not https (the client
// must not start with an updater that could be fed over plain HTTP), then
// records the settings with the shell and keeps the plugin as a managed
// record. A second registration keeps the first.
Status register_updater(const shell::AppHandle& app, const nlohmann::json& settings, UpdaterOptions options);

class Updater {
 public:
  // chunk_length of one received chunk; content_length as announced by the
  // final response (none when absent or unreadable).
  using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

  // Asks the endpoints in order for the manifest: an update when it offers a
  // version newer than the running one, none when not.
  Result<std::optional<UpdateRecord>> check() const;

  // GET of the package URL (https only) with the update's headers and
  // "Accept: application/octet-stream" unless they carry an Accept; a status
  // outside 200..299 fails before the first chunk, and so does a package
  // announced larger than the limit; one that grows past it fails at once.
  // After a clean end on_finish runs, then the bytes are verified, and the
  // signature's trusted comment must name the update's version and file.
  Result<std::string> download_and_verify(const UpdateRecord& update, const ChunkCallback& on_chunk,
                                          const std::function<void()>& on_finish) const;

 private:
  friend Result<Updater> build_updater(const shell::AppHandle& app);
  HttpsRequest request_to(std::string url) const;

  std::vector<std::string> endpoints_;
  MinisignPublicKey public_key_;
  UpdaterOptions options_;
};

// Builds an updater from the registered facility. Fails with a text when
// none is registered or the settings cannot make one (no endpoint, a public
// key that does not parse, a running version that does not parse).
Result<Updater> build_updater(const shell::AppHandle& app);

// The registered settings (null before registration).
nlohmann::json registered_updater_settings(const shell::AppHandle& app);

}  // namespace brimvale::updater
