#include "main/dispatch.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "main/argument_decoding.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::app {
namespace {

using shell::Answer;
using shell::CommandOutcome;

// An error text as the page receives it: unchanged, unless it is not UTF-8
// (it could not travel as a JSON string then).
Answer failure(std::string text) {
  if (!utf8::is_valid(text)) text = utf8::decode_lossy(text);
  return Answer::failure(std::move(text));
}

// A body failed without an answer of its own: the page still gets one.
Answer body_failed(std::string_view command, std::string_view why) {
  log::error(log::target::kMain, "[Main] 命令 {} 执行失败: {}", command, why);
  return failure(fmt::format("命令 {} 执行失败: {}", command, why));
}

// The answer for a body's outcome; none for a body that ends the process.
std::optional<Answer> answer_for(CommandOutcome outcome) {
  switch (outcome.kind) {
    case CommandOutcome::Kind::kNoAnswer:
      return std::nullopt;
    case CommandOutcome::Kind::kError:
      return failure(std::move(outcome.error));
    case CommandOutcome::Kind::kValue:
      break;
  }
  // A value that the encoder refuses (a string that is not UTF-8) is answered
  // with the encoder's own text.
  try {
    (void)outcome.value.dump();
  } catch (const nlohmann::json::exception& e) {
    return failure(e.what());
  }
  return Answer::success(std::move(outcome.value));
}

// The task of one call: decode, run the body, answer once.
void run_call(const shell::CommandSpec& spec, const shell::AppHandle& app, shell::Invocation& call) {
  std::optional<Answer> answer;
  try {
    shell::CommandArgs args;
    args.set_arrival(call.arrival);
    if (auto refused = decode_arguments(spec, call, args)) {
      answer = failure(std::move(*refused));
    } else {
      answer = answer_for(spec.body(app, args));
    }
  } catch (const std::exception& e) {
    answer = body_failed(spec.name, e.what());
  } catch (...) {
    answer = body_failed(spec.name, "未知错误");
  }
  if (!answer || !call.reply) return;
  try {
    call.reply(std::move(*answer));
  } catch (const std::exception& e) {
    log::error(log::target::kMain, "[Main] 命令 {} 的应答未能送出: {}", spec.name, e.what());
  } catch (...) {
    log::error(log::target::kMain, "[Main] 命令 {} 的应答未能送出", spec.name);
  }
}

}  // namespace

CommandTable::CommandTable(std::vector<shell::CommandSpec> commands) : commands_(std::move(commands)) {
  index_.reserve(commands_.size());
  for (std::size_t row = 0; row < commands_.size(); ++row) index_.emplace(commands_[row].name, row);
}

const shell::CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  const auto found = index_.find(name);
  return found == index_.end() ? nullptr : &commands_[found->second];
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> names;
  names.reserve(commands_.size());
  for (const auto& command : commands_) names.push_back(command.name);
  return names;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool dispatch_command(const CommandTable& table, const shell::AppHandle& app, shell::Invocation& call,
                      shell::TaskRuntime& runtime) {
  const shell::CommandSpec* spec = table.find(call.command);
  if (spec == nullptr) return false;
  auto owned = std::make_shared<shell::Invocation>(std::move(call));
  owned->arrival = shell::next_arrival();
  if (!runtime.spawn([spec, app, owned] { run_call(*spec, app, *owned); })) {
    // Not even one worker could be started; the page must not wait forever.
    if (owned->reply) owned->reply(body_failed(spec->name, "无法启动工作线程"));
  }
  return true;
}

}  // namespace brimvale::app
