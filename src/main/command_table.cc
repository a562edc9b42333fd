// Every command the pages can call, in one list: name, arguments in
// declaration order, body. Each module adds its rows under its own heading.
#include "main/dispatch.h"

namespace brimvale::app {

using shell::ArgSpec;
using shell::ArgType;

const CommandTable& command_table() {
  static const CommandTable table(std::vector<shell::CommandSpec>{
      // --- configuration (commands/config) ---

      // --- service and process (commands/service, commands/process) ---

      // --- terminal (commands/terminal) ---

  });
  return table;
}

}  // namespace brimvale::app
