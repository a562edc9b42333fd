// A small URL reader for the checks the client makes on page addresses: the
// scheme, the host in the form a WHATWG URL parser gives it (for http, https,
// ws, wss, ftp and file a lower-case domain or an IPv4 address in dotted
// decimal whatever way it was written; for other schemes the opaque host as
// written; for both a bracketed IPv6 address in its shortest form), the port
// and the rest. It is not a full URL parser; it is exact for these parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::url {

struct Url {
  std::string scheme;              // lower case, without ":"
  std::optional<std::string> host;  // none for URLs without "//"; "" for an empty one
  std::optional<std::uint16_t> port;  // explicit port only
  std::string rest;                // path, query and fragment as written

  // The port, or the scheme's default (http 80, https 443, ws 80, wss 443).
  std::optional<std::uint16_t> effective_port() const;
  // scheme://host[:port]
  std::string origin() const;
  // The URL written back with the normalised scheme, host and port.
  std::string normalised() const;
};

// None when the text has no scheme or its host or port is invalid.
std::optional<Url> parse(std::string_view text);

// The path of a URL with a host, without query or fragment, as written; for
// text that is no such URL, the text up to its query or fragment.
std::string path_of(std::string_view text);

// The URL with the dot segments of its path resolved (RFC 3986 5.2.4; a
// "%2e" counts as a dot, as browsers read it): "/a/b/../c" is "/a/c",
// "/a/b/.." is "/a/". The rest stays as written. For fetching a path that
// the client also reads (a file name), so that both are the one path. Text
// that is no URL with a host comes back as it is.
std::string without_dot_segments(std::string_view text);

// The WHATWG form of a host of a special scheme: an IPv4 address in any
// accepted notation ("0x7f.1", "2130706433", "127.000.000.001") becomes
// dotted decimal, a domain becomes lower case, "[0:0::1]" becomes "[::1]".
// None for a host that parser would refuse.
std::optional<std::string> normalise_host(std::string_view host);

}  // namespace brimvale::url
