// The session gateway token: the one token handed to the gateway, to every
// command-line run and to the window's URL. The configuration's
// /gateway/auth/token wins whenever it is a non-empty string (and replaces the
// cached one); else the cached token; else 32 random bytes from the operating
// system as 64 lowercase hex digits, kept for the life of the process and
// never written anywhere. One lock covers each whole call, file read
// included, so concurrent first calls make one token.
#pragma once

#include <string>

namespace brimvale::utils {

// Never fails and never writes a file.
std::string session_gateway_token();

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string generate_random_token();

}  // namespace brimvale::utils
