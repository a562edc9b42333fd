// dispatch_command with the client's own table and the shared runtime; kept
// apart so that the dispatch core builds and tests without the modules whose
// commands the table lists.
#include "main/dispatch.h"

namespace brimvale::app {

bool dispatch_command(const shell::AppHandle& app, shell::Invocation& call) {
  return dispatch_command(command_table(), app, call, shell::TaskRuntime::shared());
}

}  // namespace brimvale::app
