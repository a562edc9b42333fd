/*
 * Runs one streamed HTTPS GET through libcurl. https_get first refuses a URL that is not https,
 * and any control character in the URL, the proxy or the headers; then it sets up one easy handle
 * whose three callbacks share a single Transfer. on_header_line gathers the headers of the last
 * response only. on_body hands the head over once, before the first chunk, and then every chunk.
 * on_progress stops a transfer that has received nothing for the stall limit. A failing callback
 * records stop_reason and returns a value that makes libcurl abort, and that reason is answered
 * ahead of libcurl's own error.
 */
#include "shell/updater/https_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "support/case_mapping.h"
#include "support/url.h"


namespace brimvale::updater {
namespace {

using Clock = std::chrono::steady_clock;

// The function-local static runs curl_global_init once, on the first call; a failure is kept, so
// every later call fails as well.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool same_header_name(std::string_view a, std::string_view b) {
  // The sizes are compared first, so names of different lengths are never lowered.
  return a.size() == b.size() && case_mapping::to_lower(a) == case_mapping::to_lower(b);
}

// libcurl reads its texts up to the first NUL, and a line break in a header
// would start another header: such text would send something other than
// what the caller checked. A header value may hold a tab.
bool holds_control_character(std::string_view text, bool tab_allowed = false) {
  return std::any_of(text.begin(), text.end(), [tab_allowed](unsigned char c) {
    // Example: "a\tb" passes as a header value but is refused as a URL or a header name; DEL
    // (0x7f) is refused everywhere.
    return (c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f;
  });
}

std::string_view trim_blanks(std::string_view text) {
  // This also strips the CR LF that ends each header line libcurl delivers, so "Content-Length:
  // 12\r\n" yields the value "12".
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What the libcurl callbacks share with the call. A callback never lets an
// exception pass through libcurl: it keeps the text and stops the transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HeadHandler& on_head;
  const ChunkHandler& on_chunk;
  ResponseHead head;
  bool head_delivered = false;
  // Set by whichever callback stops the transfer; once set, it outranks libcurl's result code.
  std::optional<std::string> stop_reason;
  std::chrono::milliseconds stall_limit;
  Clock::time_point last_progress = Clock::now();
  // The received count at the last progress call; only a change in it resets the stall clock.
  curl_off_t last_received = 0;

  bool deliver_head() {
    // This guard makes the head handler run at most once, although every body chunk and the final
    // check in https_get call this method.
    if (head_delivered) return true;
    head_delivered = true;
    // The status comes from libcurl rather than from the header lines, so after redirects it is
    // the final response's status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    try {
      if (Status accepted = on_head(head); !accepted) {
        stop_reason = accepted.error();
        return false;
      }
    } catch (const std::exception& error) {
      stop_reason = error.what();
      return false;
    }
    return true;
  }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  try {
    // Every status line starts a new response (redirects, 1xx): only the
    // last one's headers count.
    if (line.rfind("HTTP/", 0) == 0) {
      // Example: a 301 carrying Location, followed by a 200, leaves only the 200's headers. Lines
      // without a colon, such as the blank line that ends the head, are skipped.
      transfer.head.headers.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      transfer.head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                         std::string(trim_blanks(line.substr(colon + 1))));
    }
  } catch (...) {
    // Returning less than the bytes given makes libcurl abort. An allocation failure caught here
    // leaves no stop_reason, so libcurl's error text is answered instead.
    return 0;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A refused head stops the transfer before any chunk, so the chunk handler never sees the body
  // of a response the head handler rejected.
  if (!transfer.deliver_head()) return 0;
  try {
    if (Status taken = transfer.on_chunk(std::string_view(data, length)); !taken) {
      transfer.stop_reason = taken.error();
      return 0;
    }
  } catch (const std::exception& error) {
    transfer.stop_reason = error.what();
    return 0;
  }
  return length;
}

// libcurl calls this periodically even while no bytes arrive, which is how a stall is noticed.
// Example: with the default limit of 60000 ms and the received count stuck since its last change,
// the first call at least 60 s later returns 1 and the answer is "no data received for 60000 ms".
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (received != transfer.last_received) {
    transfer.last_received = received;
    transfer.last_progress = now;
    return 0;
  }
  if (now - transfer.last_progress >= transfer.stall_limit) {
    transfer.stop_reason = fmt::format("no data received for {} ms", transfer.stall_limit.count());
    return 1;
  }
  return 0;
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_header_name(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Status https_get(const HttpsRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  const auto parsed = url::parse(request.url);
  if (!parsed || parsed->scheme != "https") {
    return make_error(fmt::format("refusing a URL that is not https: {}", request.url));
  }
  if (holds_control_character(request.url) || (request.proxy && holds_control_character(*request.proxy))) {
    return make_error("refusing a URL that holds a control character");
  }
  for (const auto& [name, value] : request.headers) {
    if (holds_control_character(name) || holds_control_character(value, true)) {
      return make_error("refusing a request header that holds a control character");
    }
  }
  if (!curl_ready()) return make_error("the HTTP client could not be initialised");
  std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  if (!handle) return make_error("the HTTP client could not be initialised");

  std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
    if (appended == nullptr) return make_error("out of memory while preparing the request");
    // The old head is released rather than freed, because the returned list still holds it. If an
    // append fails, header_list still owns the old list and frees it on return.
    header_list.release();
    header_list.reset(appended);
  }

  // Transfer holds references to the handlers; it lives on this stack frame, which outlasts
  // curl_easy_perform and so every callback.
  Transfer transfer{handle.get(), on_head, on_chunk, {}, false, std::nullopt, request.stall_limit};
  // Zero-filled, so an empty first byte means libcurl wrote no detail of its own.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // The path goes out as the caller wrote it: one that reads a name from it
  // resolves its dot segments first, so what it reads is what is fetched.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Limiting redirects to https as well keeps a Location header from leading to plain http or any
  // other scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, as libcurl requires when transfers run on
  // threads other than the main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Larger reads: fewer chunks, so fewer progress events for the page.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  if (request.certificate_authority_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.certificate_authority_file->c_str());
  }
  if (request.timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  if (request.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line the stall check never runs.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  // This is checked before the code because a callback's abort shows up only as a generic write or
  // abort error, and the recorded reason says more.
  if (transfer.stop_reason) return make_error(*transfer.stop_reason);
  if (code != CURLE_OK) return make_error(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code));
  // An empty body: the head has not been seen yet.
  if (!transfer.deliver_head()) return make_error(*transfer.stop_reason);
  return {};
}

}  // namespace brimvale::updater
