/*
 * Implements the embedded-asset server and its helpers. serve_asset turns a request path into a
 * table key with percent_decode and to_key, then walks the fallbacks and decompresses the entry
 * through the table. It picks a content type, and for HTML pages it replaces nonce placeholders
 * and extends the given policy with extend_csp_directive. Nonces come from the passed NonceSource,
 * so a caller can supply a fixed sequence; random_nonce draws them from libsodium, initialised
 * once per process.
 */
#include "pages/asset_serving.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::pages {
namespace {

constexpr std::string_view kLogTarget = "brimvale_desktop::pages";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Backslashes become slashes and a missing leading slash is added, so "index.html" and
// "\index.html" both give "/index.html".
std::string to_key(std::string_view path) {
  std::string key(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

// Replaces every `placeholder` in `body` by its own fresh nonce and returns
// the nonce sources for the policy, in order.
std::string replace_placeholders(std::string& body, std::string_view placeholder,
                                 const NonceSource& next_nonce) {
  std::string sources;
  std::size_t at = 0;
  while ((at = body.find(placeholder, at)) != std::string::npos) {
    const std::string nonce = std::to_string(next_nonce());
    body.replace(at, placeholder.size(), nonce);
    // Searching resumes after the inserted nonce, so each placeholder is replaced exactly once.
    // With a source returning 7 then 9, two placeholders become "7" and "9", and the result is "
    // 'nonce-7' 'nonce-9'".
    at += nonce.size();
    sources += " 'nonce-" + nonce + "'";
  }
  return sources;
}

// There is an extension only when the last dot follows the last slash: "/a/b.js" gives "js", while
// "/v1.2/readme" and "/noext" give an empty view.
std::string_view extension_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

// Lowers ASCII letters only; every other byte, including UTF-8 sequences, passes through
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::uint64_t random_nonce() {
  static std::once_flag initialised;
  // call_once makes concurrent first callers wait for a single sodium_init; a negative result
  // aborts, so no nonce is drawn from an uninitialised generator.
  std::call_once(initialised, [] {
    if (sodium_init() < 0) std::abort();  // no random source: nothing is safe
  });
  std::array<unsigned char, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::uint64_t nonce = 0;
  // The bytes are copied in host byte order; the value serves as an opaque random number.
  std::memcpy(&nonce, bytes.data(), bytes.size());
  return nonce;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs '%' plus two hex digits inside the text: "%2F" becomes '/', while "%2" at
    // the end or "%zz" is copied literally. Decoded bytes are not re-scanned, so "%2541" yields
    // "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string content_type_for(std::string_view key, std::string_view content) {
  // The extension is lowered first, so "/logo.PNG" is image/png; the list is scanned in order and
  // the first equal entry wins.
  static const std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
  }};
  const std::string extension = lower(extension_of(key));
  for (const auto& [known, type] : kByExtension) {
    if (extension == known) return std::string(type);
  }
  // An unknown or missing extension falls back to sniffing the content: no NUL byte and valid
  // UTF-8 gives text/plain, anything else is binary.
  if (content.find('\0') == std::string_view::npos && utf8::is_valid(content)) return "text/plain";
  return "application/octet-stream";
}

std::string extend_csp_directive(std::string_view csp, std::string_view directive,
                                 std::string_view additions) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= also handles the final segment when the policy has no trailing ';'. Segments that are
  // empty after trimming, from ";;" or a trailing ';', are dropped.
  while (start <= csp.size()) {
    std::size_t end = csp.find(';', start);
    if (end == std::string_view::npos) end = csp.size();
    std::string part(utf8::trim(csp.substr(start, end - start)));
    if (!part.empty()) {
      // The name is the text before the first space, lowered, so "Script-Src" matches a lowercase
      // `directive`. A directive with no sources is its whole text.
      const std::string name = lower(part.substr(0, part.find(' ')));
      // With csp "default-src 'self';script-src 'self'" and additions "'nonce-5'", the result is
      // "default-src 'self'; script-src 'self' 'nonce-5'". Empty additions only normalise the
      // separators.
      if (name == directive && !additions.empty()) part += " " + std::string(additions);
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += "; ";
    joined += part;
  }
  return joined;
}

std::optional<Result<ServedAsset>> serve_asset(const EmbeddedAssetTable& table,
                                               std::string_view csp,
                                               std::string_view request_path,
                                               const NonceSource& next_nonce) {
  // 1. The path becomes a key.
  std::string_view trimmed = request_path;
  // Only one trailing slash is dropped: "/docs/" becomes "/docs", and "/" becomes "", which then
  // means index.html.
  if (ends_with(trimmed, "/")) trimmed.remove_suffix(1);
  // The slash is trimmed before decoding, so a final "%2F" survives as a trailing '/' in the key.
  std::string path = percent_decode(trimmed);
  if (path.empty()) path = "index.html";

  // 2. The key, then the fallbacks, each announced by a debug line.
  std::string key = to_key(path);
  // For "/docs" the tries are "/docs", "/docs.html", "/docs/index.html" and finally "/index.html",
  // so an unknown path serves the root page.
  if (!table.contains(key)) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to {}.html", path, path);
    key = to_key(path + ".html");
  }
  if (!table.contains(key)) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to {}/index.html", path, path);
    key = to_key(path + "/index.html");
  }
  if (!table.contains(key)) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to index.html", path);
    key = to_key("index.html");
  }
  auto plain = table.lookup(key);
  // None is returned only when even "/index.html" is absent. A damaged entry comes back as an
  // error prefixed with its key.
  if (!plain) return std::nullopt;
  if (!plain->ok()) return Result<ServedAsset>(make_error(key + ": " + plain->error()));

  ServedAsset served;
  served.key = key;
  served.body = std::move(*plain).value();
  // The type is judged on the chosen key, so a request that fell back to index.html is served as
  // text/html whatever extension it asked for.
  served.content_type = content_type_for(key, served.body);

  // 3. An HTML page gets its own policy: fresh nonces, then the digests.
  if (served.content_type == "text/html") {
    // Script nonces are drawn before style nonces, so a deterministic source yields its values in
    // that order. The page's own digests follow the script nonces, then the table's global
    // digests.
    std::string script_sources = replace_placeholders(served.body, kScriptNoncePlaceholder, next_nonce);
    for (std::string_view digest : table.script_digests(key)) {
      script_sources += " ";
      script_sources += digest;
    }
    const std::string style_sources =
        replace_placeholders(served.body, kStyleNoncePlaceholder, next_nonce);
    // trim removes the leading space before the first source. A policy without script-src or
    // style-src gets no sources, though the nonces still replace the placeholders in the body.
    std::string policy = extend_csp_directive(csp, "script-src", utf8::trim(script_sources));
    policy = extend_csp_directive(policy, "style-src", utf8::trim(style_sources));
    served.content_security_policy = std::move(policy);
  }
  return Result<ServedAsset>(std::move(served));
}

}  // namespace brimvale::pages
