// One streamed HTTPS GET on libcurl, for the self-update facility: https
// only (also after redirects), certificates and host names verified against
// the system store, proxies from the environment (https_proxy, no_proxy) or
// the request. A transfer that receives no byte for `stall_limit` fails
// instead of blocking for ever. The URL's path is sent as written, dot
// segments included (see url::without_dot_segments).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace brimvale::updater {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string url;
  HeaderList headers;
  std::string user_agent;
  // Trusted in place of the system store; tests pass their own authority.
  std::optional<std::filesystem::path> certificate_authority_file;
  std::chrono::milliseconds stall_limit{60'000};
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

// The final response's status line and headers (after redirects).
struct ResponseHead {
  long status = 0;
  HeaderList headers;  // values without surrounding blanks
  // The first header of that name (any case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Called once with the final response's head before its first body byte, or
// after the end for an empty body. An error stops the transfer and becomes
// the answer of https_get.
using HeadHandler = std::function<Status(const ResponseHead&)>;
// Called for every chunk of the body in order; an error stops the transfer
// and becomes the answer of https_get.
using ChunkHandler = std::function<Status(std::string_view chunk)>;

// Runs the request to the end of the body. Fails with a text: a URL that is
// not https, a network or TLS failure, a stall, a truncated body, or the
// head handler's error.
Status https_get(const HttpsRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

}  // namespace brimvale::updater
