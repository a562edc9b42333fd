// The log filter from BRIMVALE_LOG: the first line is the variable's value,
// the rest one message logged through it at every level.
#include "fuzz_check.h"
#include "support/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  std::string_view text = fuzz::input_text(data, size);
  const std::string_view spec = fuzz::take_line(text);
  std::vector<std::string> warnings;
  log::install(log::parse_filter(spec, &warnings), log::Style::kNever, [](std::string_view line) {
    fuzz::check(!line.empty() && line.back() == '\n', "one whole line per record");
  });
  for (const auto target : {log::target::kMain, log::target::kGateway, log::target::kConfig}) {
    log::error(target, "{}", text);
    log::info(target, "{}", text);
    log::debug(target, "{}", text);
  }
  log::install(log::parse_filter("off", nullptr), log::Style::kNever, [](std::string_view) {});
  return 0;
}
