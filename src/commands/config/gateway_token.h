// The gateway's access token in brimvale.json at gateway.auth.token. Every
// gateway start asks for it first, so a token is always stored before the
// gateway runs; the lookup and the creation hold the configuration's lock,
// so two callers that find no token at once agree on one new token.
#pragma once

#include <string>

#include "support/result.h"

namespace brimvale::config {

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string generate_gateway_token();

// The stored token when it is a string of at least one byte (used as it is,
// not trimmed); otherwise a new token is stored together with
// gateway.mode "local" and returned. The read and write errors of
// read_config/write_config pass through unchanged. A document, `gateway` or
// `gateway.auth` that is present but neither an object nor null is not
// rewritten: the answer is an error text naming it ("gateway 不是对象").
Result<std::string> get_or_create_gateway_token();

}  // namespace brimvale::config
