// The 59 command names the pages may call, for the test that holds the
// client's command table against them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "main/dispatch.h"

namespace brimvale::app {

// The 59 command names that the pages may call.
std::span<const std::string_view> known_command_names();

// Names of `table` that are not among the 59 (in table order), and those of
// the 59 that `table` lacks (in the order of the 59).
std::vector<std::string_view> unknown_command_names(const CommandTable& table);
std::vector<std::string_view> missing_command_names(const CommandTable& table);

}  // namespace brimvale::app
