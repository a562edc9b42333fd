// Routes each page call to its command: an exact name match against the
// command table, then a task of its own on the shared runtime that decodes
// the arguments by their declarations, runs the body and answers once.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "shell/ipc.h"
#include "shell/task_runtime.h"

namespace brimvale::app {

// A fixed table of commands, searched by exact name: byte for byte, no
// trimming, no case folding; only names of 8 to 31 bytes can match. A name
// listed twice keeps its first row.
class CommandTable {
 public:
  explicit CommandTable(std::vector<shell::CommandSpec> commands);
  const shell::CommandSpec* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

  static constexpr std::size_t kShortestName = 8;
  static constexpr std::size_t kLongestName = 31;

 private:
  std::vector<shell::CommandSpec> commands_;
  std::unordered_map<std::string_view, std::size_t> index_;  // name -> row
};

// The client's own table (src/main/command_table.cc).
const CommandTable& command_table();

// Answers whether `call.command` is a command of `table`. When it is, the call
// now belongs to a new task on `runtime` and this returns at once; when it is
// not, nothing happens and the shell answers "Command {} not found".
// The task answers exactly once: the decoding failure, the body's value (a
// unit as null) or its error text unchanged; a body that throws is answered
// "命令 {name} 执行失败: {what}"; only a body's no_answer() goes unanswered.
bool dispatch_command(const CommandTable& table, const shell::AppHandle& app,
                      shell::Invocation& call, shell::TaskRuntime& runtime);

// The same with the client's own table and the shared runtime.
bool dispatch_command(const shell::AppHandle& app, shell::Invocation& call);

// The "Command {} not found" text.
std::string command_not_found(std::string_view name);

}  // namespace brimvale::app
