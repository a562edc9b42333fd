// The URL reader behind the navigation guard and the page origins: a URL it
// accepts, written back in its normalised form, reads as the same parts.
#include "fuzz_check.h"
#include "support/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  const auto parsed = url::parse(fuzz::input_text(data, size));
  if (!parsed) return 0;
  const std::string normalised = parsed->normalised();
  const auto again = url::parse(normalised);
  fuzz::check(again.has_value(), "the normalised form parses");
  fuzz::check(again->scheme == parsed->scheme, "same scheme");
  fuzz::check(again->host == parsed->host, "same host");
  fuzz::check(again->port == parsed->port, "same port");
  fuzz::check(again->normalised() == normalised, "the normalised form is a fixed point");
  (void)parsed->origin();
  (void)parsed->effective_port();
  return 0;
}
