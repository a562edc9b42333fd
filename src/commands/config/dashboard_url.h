// The gateway's control UI address, and the command that gives it to a page.
//
// The address is "http://{host}:{port}/", followed by "#token=" and the
// percent-encoded token when there is a token. Every byte of the token's
// UTF-8 form other than A-Z, a-z, 0-9, "-", ".", "_" and "~" is written as
// "%XX" (upper-case hexadecimal), so the fragment carries any token safely.
//
// The form lives here, below the supervisor, because both the configuration
// command and the supervisor's navigation build it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::config {

// The token's bytes with every byte outside the unreserved set as "%XX".
std::string percent_encode_token(std::string_view token);

// The gateway URL; an absent or empty token gives the base text alone.
std::string build_dashboard_url(std::string_view host, std::uint16_t port,
                                std::optional<std::string_view> token);

// The command get_dashboard_url, for the gateway port `port`: makes sure the
// gateway token exists (its error text is answered unchanged) and answers the
// URL for host "localhost". The log line shows the URL without the token.
Result<std::string> get_dashboard_url(std::uint16_t port);

}  // namespace brimvale::config
