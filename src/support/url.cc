#include "support/url.h"

#include <cctype>
#include <vector>

namespace brimvale::url {
namespace {

std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// One part of an IPv4 address: decimal, 0x hex or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) digit = std::tolower(c) - 'a' + 10;
    else return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far out of range: stop early
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = host.find('.');
    parts.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    host.remove_prefix(dot + 1);
  }
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t spare = 5 - numbers.size();
  if (numbers.back() >= (1ull << (8 * spare))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

std::optional<std::string> normalise_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') return lower(host);  // IPv6 literal, kept as written (lower case)
  const std::string domain = lower(host);
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char c : domain) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || kForbidden.find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

std::optional<Url> parse(std::string_view text) {
  // Leading and trailing C0 controls and spaces are ignored, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  Url url;
  url.scheme = lower(text.substr(0, colon));
  for (char c : url.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view after = text.substr(colon + 1);
  const bool special = special_scheme(url.scheme);
  // Special schemes accept back slashes and any number of slashes before the
  // host; other schemes have a host only after "//".
  std::size_t slashes = 0;
  while (slashes < after.size() && (after[slashes] == '/' || (special && after[slashes] == '\\'))) ++slashes;
  if (!special && slashes < 2) {
    url.rest = std::string(after);
    return url;
  }
  after.remove_prefix(special ? slashes : 2);
  std::size_t end = 0;
  while (end < after.size() && after[end] != '/' && after[end] != '?' && after[end] != '#' &&
         !(special && after[end] == '\\'))
    ++end;
  std::string_view authority = after.substr(0, end);
  url.rest = std::string(after.substr(end));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (const auto port_colon = authority.rfind(':');
      port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view port = authority.substr(port_colon + 1);
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::nullopt;
      }
      url.port = static_cast<std::uint16_t>(value);
    }
  }
  if (host.empty()) {
    if (special) return std::nullopt;
    return url;
  }
  auto normalised = normalise_host(host);
  if (!normalised) return std::nullopt;
  // A file URL's "localhost" is the empty host, as a browser reads it.
  if (url.scheme == "file" && *normalised == "localhost") return url;
  url.host = std::move(*normalised);
  if (url.port && special) {
    const Url bare{url.scheme, url.host, std::nullopt, {}};
    if (bare.effective_port() == url.port) url.port.reset();  // the default port is not written
  }
  return url;
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host.value_or("");
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::normalised() const {
  if (!host) return scheme + ":" + rest;
  std::string path = rest;
  if (special_scheme(scheme) && (path.empty() || (path[0] != '/'))) path = "/" + path;
  return origin() + path;
}

}  // namespace brimvale::url
