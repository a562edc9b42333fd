// Redaction of log text and of JSON dumps. Masking what is masked already
// changes nothing, so a second pass over the output must keep it as it is.
#include "fuzz_check.h"
#include "support/json_file.h"
#include "support/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  const std::string_view text = fuzz::input_text(data, size);
  const std::string once = redact::text(text);
  fuzz::check(redact::text(once) == once, "redaction is idempotent");
  if (auto parsed = json_file::parse(text); parsed.ok()) {
    const auto redacted = redact::json_value(*parsed);
    fuzz::check(redact::json_value(redacted) == redacted, "JSON redaction is idempotent");
  }
  return 0;
}
