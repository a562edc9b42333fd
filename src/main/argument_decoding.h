// Decoding a call's arguments by the command's declarations, before its body
// runs: each declared key in declaration order, the first failure ending the
// decoding with the text the page receives.
#pragma once

#include <optional>
#include <string>

#include "shell/command.h"
#include "shell/ipc.h"

namespace brimvale::app {

// Fills `args` from `call.arguments_json` (or refuses a bytes payload).
// Answers the whole failure text, "invalid args `{key}` for command
// `{name}`: {reason}", when an argument cannot be decoded.
//   - A required key must be present; a present null fails for every type
//     but kJson. An optional key that is absent or null has no value.
//   - An argument text that is not a JSON object (or not JSON at all) makes
//     every key absent; members no argument names are ignored.
//   - Integers are range-checked here: 70000 or -1 for a u16 are invalid
//     values, 1.5 an invalid type.
//   - Record arguments pass their check, which decides the accepted forms
//     and also sees the members that the argument text named twice; a
//     record without a check must be an object.
//   - Channel arguments are resolved through `call.open_channel`.
std::optional<std::string> decode_arguments(const shell::CommandSpec& spec, const shell::Invocation& call,
                                            shell::CommandArgs& args);

// "invalid args `{}` for command `{}`: {}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace brimvale::app
