// Serving the embedded asset table at the application's own origin,
// independent of any web view: the request path becomes a table key (one
// trailing "/" dropped, percent-decoded, "" meaning "index.html"), missing
// keys fall back to key + ".html", key + "/index.html" and last "index.html"
// (a debug line before each further try), and an HTML page gets the content
// security policy extended with a fresh nonce per placeholder and per
// request, the page's script digests and the table's global digests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pages/asset_table.h"
#include "support/result.h"

namespace brimvale::pages {

struct ServedAsset {
  std::string key;           // the table key that answered
  std::string content_type;  // e.g. "text/html", "text/javascript"
  std::string body;          // plain bytes, placeholders replaced
  // The "Content-Security-Policy" header; only for HTML pages.
  std::optional<std::string> content_security_policy;
};

// Draws one nonce: 8 random bytes read as an unsigned number.
using NonceSource = std::function<std::uint64_t()>;
// The operating system's random generator (libsodium).
std::uint64_t random_nonce();

// Answers a request for `request_path` (the URI's path only, without query
// or fragment). None when nothing matches after the fallbacks; an error when
// a stored entry is damaged.
std::optional<Result<ServedAsset>> serve_asset(const EmbeddedAssetTable& table,
                                               std::string_view csp,
                                               std::string_view request_path,
                                               const NonceSource& next_nonce = random_nonce);

// %XX escapes decoded to bytes; an escape that is not two hex digits stays
// as it is.
std::string percent_decode(std::string_view text);

// The content type of a file, from its key's extension and, for unknown
// extensions, its content ("text/plain" for UTF-8 text, else
// "application/octet-stream").
std::string content_type_for(std::string_view key, std::string_view content);

// `csp` with `additions` appended to the sources of `directive`; a directive
// the policy lacks is not added. Directives are re-joined with "; ".
std::string extend_csp_directive(std::string_view csp, std::string_view directive,
                                 std::string_view additions);

}  // namespace brimvale::pages
