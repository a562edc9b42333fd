// The update manifest our update service publishes (JSON, UTF-8):
//
//   {
//     "version": "0.3.3",                      semantic version, required
//     "notes": "what changed",                 text or null, optional
//     "pub_date": "2025-06-01T12:00:00Z",      RFC 3339 text, optional
//     "platforms": {                           required
//       "linux-x86_64":   {"url": "https://.../brimvale-desktop-0.3.3.run", "signature": "..."},
//       "windows-x86_64": {"url": "https://.../brimvale-desktop-0.3.3-setup.exe", "signature": "..."}
//     }
//   }
//
// `signature` is the Base64 of the package's whole .minisig file, made with
// the secret key whose public key the application configuration carries.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/semantic_version.h"

namespace brimvale::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version_text;
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformPackage, std::less<>> platforms;
};

// Fails with a text naming the first member that is missing or malformed.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

}  // namespace brimvale::updater
