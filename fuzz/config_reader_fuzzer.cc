// The JSON file reader (brimvale.json and every other JSON file the client
// reads) and its written form: whatever it accepts renders, and the
// rendering reads back to the same value.
#include "fuzz_check.h"
#include "support/json_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  const std::string_view text = fuzz::input_text(data, size);
  auto parsed = json_file::parse_reporting_duplicates(text);
  fuzz::check(parsed.ok() == json_file::parse(text).ok(), "both readers agree");
  if (!parsed.ok()) return 0;
  const auto rendered = json_file::render_pretty(parsed->value);
  fuzz::check(rendered.ok(), "a value read renders");
  const auto again = json_file::parse(*rendered);
  fuzz::check(again.ok(), "the written form reads back");
  fuzz::check(*again == parsed->value, "the written form keeps the value");
  return 0;
}
