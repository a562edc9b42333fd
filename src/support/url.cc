/*
 * Reads a URL into its scheme, host, explicit port and remaining path, query and fragment, and
 * rewrites hosts into WHATWG form. parse() trims the text, takes the scheme before the first
 * colon, reads an authority only after slashes, drops user info, splits off the port outside
 * brackets and passes the host to host_for_scheme. That function sends bracketed hosts to the IPv6
 * parser, domain hosts to lower-casing and, when the last label is numeric, to the IPv4 parser,
 * and all other hosts to opaque_host. The path helpers reparse the text and change only its rest.
 */
#include "support/url.h"

#include <algorithm>
#include <array>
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
  // A bare "0x" with nothing after it reads as 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) digit = std::tolower(c) - 'a' + 10;
    else return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // This bound stops overflow on long inputs but stays above any value parse_ipv4 could accept,
    // so the caller still makes the exact range check.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far out of range: stop early
  }
  return value;
}

// Empty parts are kept: "a..b" gives a, "", b, and "a." ends with an empty part.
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
  // A single trailing dot is dropped, so "example.1." still counts as ending in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Plain digits count even when they are too large for an address, so "a.99999999999" is sent to
  // parse_ipv4 and refused there instead of being kept as a domain.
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

// Schemes whose host is a domain or an address; every other scheme's host is
// opaque text (file is special as well, though its slashes are read apart).
bool domain_host_scheme(std::string_view scheme) { return special_scheme(scheme) || scheme == "file"; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The WHATWG IPv6 parser: eight 16-bit pieces, "::" once, an IPv4 tail.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // A leading colon is allowed only as "::". It skips piece 0, and compress records the index
  // where the pieces after the gap begin.
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < in.size()) {
    if (piece == 8) return std::nullopt;
    // The colon after each piece was already consumed, so a colon here is the second half of "::",
    // and only one "::" is allowed.
    if (in[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && i < in.size() && hex_value(in[i]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[i]));
      ++i;
      ++length;
    }
    // A dot after hex digits means those digits began a dotted IPv4 tail, so they are reread as
    // decimal. The tail needs the last two pieces, so a piece index above 6 fails.
    if (at(i) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      i -= length;
      int numbers_seen = 0;
      while (i < in.size()) {
        if (numbers_seen > 0) {
          if (in[i] != '.' || numbers_seen >= 4) return std::nullopt;
          ++i;
        }
        if (!is_digit(at(i))) return std::nullopt;
        std::optional<unsigned> part;
        while (is_digit(at(i))) {
          const unsigned digit = static_cast<unsigned>(in[i] - '0');
          if (!part) part = digit;
          else if (*part == 0) return std::nullopt;  // no leading zeros
          else part = *part * 10 + digit;
          if (*part > 255) return std::nullopt;
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      if (i == in.size()) return std::nullopt;
    } else if (i < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Pieces written after the gap move to the end. "1::2" leaves [1,0,2,0,0,0,0,0] with piece 3 and
  // compress 2, and one swap moves the 2 into slot 7. Without "::", all eight pieces must be
  // given.
  if (compress) {
    std::size_t swaps = piece - *compress;
    for (std::size_t k = 7; k != 0 && swaps > 0; --k, --swaps) std::swap(address[k], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// The shortest form: lower-case hex, the first longest run of two or more
// zero pieces written "::".
std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  std::optional<std::size_t> compress;
  // best starts at 1 and a run must be strictly longer to replace it, so a single zero piece is
  // never compressed and, among equal runs, the first one wins.
  std::size_t best = 1;
  for (std::size_t k = 0; k < 8;) {
    std::size_t run = 0;
    while (k + run < 8 && address[k + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = k;
    }
    k += run > 0 ? run : 1;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t k = 0; k < 8; ++k) {
    if (compress && k == *compress) {
      // The previous piece already wrote its ":", so only a run at the start needs two. Skipping
      // best - 1, plus the loop step, jumps past the run, so [1,0,0,0,0,0,0,2] gives "[1::2]".
      out += k == 0 ? "::" : ":";
      k += best - 1;
      continue;
    }
    std::string piece;
    // Hex digits are prepended lowest first, so leading zeros never appear, yet a zero piece still
    // writes "0".
    for (unsigned value = address[k]; value != 0 || piece.empty(); value >>= 4) piece.insert(piece.begin(), kHex[value & 15]);
    out += piece;
    if (k != 7) out += ":";
  }
  return out + "]";
}

// An opaque host is kept as written, only C0 controls and non-ASCII bytes
// percent-encoded.
std::optional<std::string> opaque_host(std::string_view host) {
  // The explicit length keeps the embedded NUL, tab, newline and carriage return in the set; '%'
  // is not in it, so escapes already written pass through.
  static constexpr std::string_view kForbidden = std::string_view(" #/:<>?@[\\]^|\0\t\n\r", 17);
  std::string out;
  for (char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (kForbidden.find(c) != std::string_view::npos) return std::nullopt;
    // Bytes below 0x20 and from 0x7F up become upper-case %XX; for example, byte 0xC3 becomes
    // "%C3".
    if (byte < 0x20 || byte > 0x7E) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> host_for_scheme(std::string_view host, bool domain) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(host.substr(1, host.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  if (!domain) return opaque_host(host);
  // Domain hosts are lower-cased byte by byte and, unlike opaque hosts, may not contain '%', DEL
  // or any C0 control.
  const std::string lowered = lower(host);
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char c : lowered) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || kForbidden.find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  // A host whose last label is numeric must be a valid IPv4 address; if parse_ipv4 fails, the
  // whole host is refused rather than kept as a domain.
  if (ends_in_a_number(lowered)) return parse_ipv4(lowered);
  return lowered;
}

bool is_dot_segment(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot_segment(std::string_view segment) {
  const std::string lowered = lower(segment);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// `path` begins with "/".
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  // Dropping the leading "/" makes each later slash separate one segment; the output writes a "/"
  // before every kept segment.
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // A ".." at the root pops nothing, so "/../a" becomes "/a".
    if (is_double_dot_segment(segment)) {
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();  // "/a/b/.." names the folder "/a/"
    } else if (is_dot_segment(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::string> normalise_host(std::string_view host) { return host_for_scheme(host, true); }

std::optional<Url> parse(std::string_view text) {
  // Leading and trailing C0 controls and spaces are ignored, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // The scheme ends at the first colon, so "localhost:8080/x" reads as scheme "localhost" with
  // rest "8080/x".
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
  // Special schemes drop every leading slash or back slash, so "https:\\h" and "https:h" both
  // reach host h; other schemes drop exactly the two slashes.
  after.remove_prefix(special ? slashes : 2);
  std::size_t end = 0;
  while (end < after.size() && after[end] != '/' && after[end] != '?' && after[end] != '#' &&
         !(special && after[end] == '\\'))
    ++end;
  std::string_view authority = after.substr(0, end);
  url.rest = std::string(after.substr(end));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The host ends at the first ':' outside brackets; all after it is the port.
  std::size_t port_colon = std::string_view::npos;
  // inside_brackets works as a flag, and the scan stops at the first colon found outside brackets.
  for (std::size_t i = 0, inside_brackets = 0; i < authority.size() && port_colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') inside_brackets = 1;
    else if (authority[i] == ']') inside_brackets = 0;
    else if (authority[i] == ':' && !inside_brackets) port_colon = i;
  }
  if (url.scheme == "file" && port_colon != std::string_view::npos) return std::nullopt;  // no port on a file URL
  std::string_view host = authority;
  if (port_colon != std::string_view::npos) {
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
  // An authority may be empty ("file:///etc", "foo:///x": the empty host),
  // but never only a port.
  if (host.empty()) {
    if (special || port_colon != std::string_view::npos) return std::nullopt;
    url.host = "";
    return url;
  }
  auto normalised = host_for_scheme(host, domain_host_scheme(url.scheme));
  if (!normalised) return std::nullopt;
  // A file URL's "localhost" is the empty host, as a browser reads it.
  url.host = url.scheme == "file" && *normalised == "localhost" ? "" : std::move(*normalised);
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

std::string path_of(std::string_view text) {
  std::string rest(text);
  if (const auto parsed = parse(text); parsed && parsed->host) rest = parsed->rest;
  return rest.substr(0, rest.find_first_of("?#"));
}

std::string without_dot_segments(std::string_view text) {
  const auto parsed = parse(text);
  if (!parsed || !parsed->host) return std::string(text);
  // The rest ends the text (after the blanks that parse ignores too).
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  const std::string_view rest = parsed->rest;
  if (text.size() < rest.size() || text.substr(text.size() - rest.size()) != rest) return std::string(text);
  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  const std::string_view path = rest.substr(0, path_end);
  if (path.empty() || path.front() != '/') return std::string(text);
  return std::string(text.substr(0, text.size() - rest.size())) + remove_dot_segments(path) +
         std::string(rest.substr(path_end));
}

}  // namespace brimvale::url
