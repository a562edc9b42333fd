/*
 * Builds the gateway's control UI address. percent_encode_token escapes each token byte outside
 * the unreserved set, and build_dashboard_url appends the result as a "#token=" fragment.
 * get_dashboard_url fetches or creates the stored token and builds the URL for localhost.
 */
#include "commands/config/dashboard_url.h"

#include <fmt/format.h>

#include "commands/config/gateway_token.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"

namespace brimvale::config {

namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode_token(std::string_view token) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Only a lower bound: every escaped byte takes three characters, so the result can grow to three
  // times the token's size.
  encoded.reserve(token.size());
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      // The high and low halves of the byte index kHex, e.g. a space 0x20 gives "%20" and UTF-8 é
      // (C3 A9) gives "%C3%A9".
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string build_dashboard_url(std::string_view host, std::uint16_t port,
                                std::optional<std::string_view> token) {
  std::string url = fmt::format("http://{}:{}/", host, port);
  // An empty token is treated like no token, so the URL never ends in a bare "#token=".
  if (!token || token->empty()) return url;
  url += "#token=";
  url += percent_encode_token(*token);
  return url;
}

Result<std::string> get_dashboard_url(std::uint16_t port) {
  log::info(log::target::kConfig, "[Dashboard URL] 获取 Dashboard URL...");
  auto token = get_or_create_gateway_token();
  if (!token.ok()) return make_error(token.error());
  std::string url = build_dashboard_url("localhost", port, token.value());
  // The first 50 bytes already reach into the token: the line shows it masked.
  log::info(log::target::kConfig, "[Dashboard URL] ✓ URL: {}...",
            redact::text(utf8::cut_at_boundary(url, 50)));
  return url;
}

}  // namespace brimvale::config
