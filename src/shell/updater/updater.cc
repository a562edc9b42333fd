/*
 * Implements the updater. Registration checks the endpoints and keeps the settings and options as
 * a managed record, and build_updater turns that record into an Updater. check() fetches and
 * parses the manifest into an UpdateRecord, and download_and_verify() fetches the package, hashes
 * it while it arrives and verifies it. Both fetches cap what a server can make the client hold:
 * first by the announced Content-Length, then by the bytes actually received.
 */
#include "shell/updater/updater.h"

#include <fmt/format.h>

#include "shell/updater/http_status.h"
#include "shell/updater/package_buffer.h"
#include "shell/updater/package_digest.h"
#include "shell/updater/trusted_comment.h"
#include "shell/updater/update_manifest.h"
#include "support/semantic_version.h"
#include "support/url.h"

namespace brimvale::updater {
namespace {

// A text that does not parse as a URL counts as not https.
bool is_https(const std::string& text) {
  const auto parsed = url::parse(text);
  return parsed && parsed->scheme == "https";
}

bool names_accept(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    // Each header is wrapped in a one-header response head, so its name is matched the same way a
    // response lookup for "Accept" matches it.
    if (ResponseHead{0, {{name, value}}}.header("Accept")) return true;
  }
  return false;
}

}  // namespace

Status register_updater(const shell::AppHandle& app, const nlohmann::json& settings, UpdaterOptions options) {
  // Absent endpoints, or endpoints that are not an array, pass here and are refused later by
  // build_updater. Settings that are not an object skip the check as well.
  const auto endpoints = settings.is_object() ? settings.find("endpoints") : settings.end();
  if (endpoints != settings.end() && endpoints->is_array()) {
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string() || !is_https(endpoint.get<std::string>())) {
        return make_error(fmt::format("updater endpoints must use https: {}", endpoint.dump()));
      }
    }
  }
  // The shell records the settings first; if it refuses them, no plugin is managed.
  if (Status recorded = app.register_updater(settings); !recorded) return recorded;
  app.manage(std::make_shared<UpdaterPlugin>(UpdaterPlugin{settings, std::move(options)}));
  return {};
}

nlohmann::json registered_updater_settings(const shell::AppHandle& app) {
  const auto plugin = app.try_state<UpdaterPlugin>();
  return plugin ? plugin->settings : nlohmann::json();
}

Result<Updater> build_updater(const shell::AppHandle& app) {
  const auto plugin = app.try_state<UpdaterPlugin>();
  if (!plugin) return make_error("the updater is not registered");
  const nlohmann::json& settings = plugin->settings;
  Updater updater;
  const auto endpoints = settings.is_object() ? settings.find("endpoints") : settings.end();
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
    return make_error("the updater has no endpoint");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return make_error("an updater endpoint is not a text");
    updater.endpoints_.push_back(endpoint.get<std::string>());
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return make_error("the updater has no public key");
  auto key = parse_public_key(pubkey->get<std::string>());
  if (!key) return make_error(key.error());
  updater.public_key_ = *key;
  // The running version is parsed here only to fail early. check() relies on this and dereferences
  // its own parse of the same text without testing it.
  if (auto current = parse_semantic_version(plugin->options.current_version); !current) {
    return make_error(fmt::format("the running version is not valid: {}", current.error()));
  }
  updater.options_ = plugin->options;
  return updater;
}

HttpsRequest Updater::request_to(std::string url) const {
  HttpsRequest request;
  request.url = url::without_dot_segments(url);
  request.user_agent = fmt::format("brimvale-desktop/{}", options_.current_version);
  request.certificate_authority_file = options_.certificate_authority_file;
  request.stall_limit = options_.timing.stall_limit;
  return request;
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  std::string last_error;
  // A failed fetch or an unparsable manifest moves on to the next endpoint and keeps its error.
  // The first manifest that parses decides the answer.
  for (const std::string& endpoint : endpoints_) {
    HttpsRequest request = request_to(endpoint);
    request.headers.emplace_back("Accept", "application/json");
    std::string body;
    const std::uint64_t limit = options_.limits.manifest_bytes;
    const auto too_large = [limit] { return make_error(fmt::format("the update manifest is larger than {} bytes", limit)); };
    const Status fetched = https_get(
        request,
        [&](const ResponseHead& head) -> Status {
          if (head.status < 200 || head.status > 299) {
            return make_error(fmt::format("the update endpoint answered {}", status_text(head.status)));
          }
          const auto announced = parse_content_length(head.header("Content-Length"));
          // An announced length over the limit fails before any body arrives. With the default 1
          // MiB limit, a Content-Length of 1048577 is refused.
          if (announced && *announced > limit) return too_large();
          return {};
        },
        [&](std::string_view chunk) -> Status {
          // The running total is checked as well, because the announced length may be absent or
          // wrong.
          if (body.size() + chunk.size() > limit) return too_large();
          body.append(chunk);
          return {};
        });
    if (!fetched) {
      last_error = fetched.error();
      continue;
    }
    auto manifest = parse_update_manifest(body);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    const SemanticVersion current = *parse_semantic_version(options_.current_version);
    // An equal or older version means no update, even if a later endpoint might offer a newer one.
    if (compare_precedence(manifest->version, current) <= 0) return std::optional<UpdateRecord>();
    const auto package = manifest->platforms.find(options_.platform);
    // A manifest without this client's platform is an error, not a reason to try the next
    // endpoint.
    if (package == manifest->platforms.end()) {
      return make_error(fmt::format("the update manifest has no package for {}", options_.platform));
    }
    UpdateRecord update;
    update.version = manifest->version_text;
    update.notes = manifest->notes;
    update.pub_date = manifest->pub_date;
    // The one path that is fetched, named by the signature and read for the
    // package kind.
    update.package_url = url::without_dot_segments(package->second.url);
    update.signature = package->second.signature;
    return std::optional<UpdateRecord>(std::move(update));
  }
  // Reached only when every endpoint failed; the error is the last one seen.
  return make_error(last_error);
}

Result<std::string> Updater::download_and_verify(const UpdateRecord& update, const ChunkCallback& on_chunk,
                                                 const std::function<void()>& on_finish) const {
  HttpsRequest request = request_to(update.package_url);
  request.headers = update.headers;
  if (!names_accept(request.headers)) request.headers.emplace_back("Accept", "application/octet-stream");
  request.timeout = update.timeout;
  request.proxy = update.proxy;

  std::string bytes;
  PackageDigest digest;
  std::optional<std::uint64_t> content_length;
  const std::uint64_t limit = options_.limits.package_bytes;
  const auto too_large = [limit] { return make_error(fmt::format("the package is larger than {} bytes", limit)); };
  const Status fetched = https_get(
      request,
      [&](const ResponseHead& head) -> Status {
        if (head.status < 200 || head.status > 299) {
          return make_error(fmt::format("`Download request failed with status: {}`", status_text(head.status)));
        }
        content_length = parse_content_length(head.header("Content-Length"));
        if (content_length && *content_length > limit) return too_large();
        // The whole package is held in memory, in one buffer sized from the
        // announced length or the limit: a growing one would hold old and
        // new copies at once.
        make_room_in_package_buffer(bytes, content_length, limit);
        // From here on the buffer's capacity is fixed, so the digest can follow its filled part
        // while chunks arrive.
        digest.follow(bytes);
        return {};
      },
      [&](std::string_view chunk) -> Status {
        const std::size_t needed = bytes.size() + chunk.size();
        if (needed > limit) return too_large();
        // A server that sends more than it announced fails even below the limit: a 10-byte
        // announcement followed by an 11th byte fails.
        if (content_length && needed > *content_length) {
          return make_error(fmt::format("the server sent more than the {} bytes it announced", *content_length));
        }
        if (needed > bytes.capacity()) {
          // The digest must stop reading the buffer before it is reallocated; after that, chunks
          // are hashed inline.
          digest.stop_following();  // the buffer moves
          make_room_in_package_buffer(bytes, content_length, limit);
        }
        bytes.append(chunk);
        // Called only after the append, so the part the digest follows never runs past what has
        // been written.
        digest.appended(bytes, chunk);
        on_chunk(chunk.size(), content_length);
        return {};
      });
  if (!fetched) return make_error(fetched.error());
  on_finish();
  // The digest computed during the transfer is passed in, so the bytes are not hashed a second
  // time. On success the signature check yields the trusted comment.
  auto comment = verify_signature(bytes, update.signature, public_key_, digest.finish());
  if (!comment) return make_error(comment.error());
  // Checked only after the signature, so the comment compared is one the key signed.
  if (Status named = check_trusted_comment(*comment, update.version, update.package_url); !named) {
    return make_error(named.error());
  }
  return bytes;
}

}  // namespace brimvale::updater
