// Argument decoding against the client's real command table: the first line
// names the command, the rest is the argument text as the page bridge hands
// it over. Decoding never runs a body; it must answer or pass, nothing else.
#include "fuzz_check.h"
#include "main/argument_decoding.h"
#include "main/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimvale;
  std::string_view text = fuzz::input_text(data, size);
  const std::string_view name = fuzz::take_line(text);
  const shell::CommandSpec* spec = app::command_table().find(name);
  if (spec == nullptr) return 0;
  shell::Invocation call;
  call.command = std::string(name);
  call.arguments_json = std::string(text);
  shell::CommandArgs args;
  const auto refused = app::decode_arguments(*spec, call, args);
  fuzz::check(!refused || refused->starts_with("invalid args `"), "a refusal is an invalid-args text");
  return 0;
}
