// Choosing among the configured models. `switch_model` asks the gateway's
// command-line interface to make a model the one in use; `set_primary_model`
// and `add_available_model` write `brimvale.json` directly (under the
// document's lock) and take the model id exactly as it arrives. None checks
// that the model exists.
//
// Values from the pages that go to a command line as separate arguments may
// not start with "-", so they can never be read as options.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

// Refuses a value for a command line that starts with "-": the error names
// what the value is ("模型 ID", "渠道", "配对码") and shows it.
Status check_command_line_value(std::string_view what, std::string_view value);

// The trimmed standard output of `models set <id>`, or
// "切换模型失败: {}" with the run's error text.
Result<std::string> switch_model(const std::string& model_id);

// "主模型已设置为 {}" / "模型 {} 已添加", or the read, structure or write error.
Result<std::string> set_primary_model(const std::string& model_id);
Result<std::string> add_available_model(const std::string& model_id);

shell::CommandOutcome switch_model_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome set_primary_model_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome add_available_model_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config
