// The client's entry, shared by the executable users run and by the test
// build: the logger and the start-up line, the compiled-in application
// context (built on a thread with an 8 MiB stack), the single-instance
// guard, then the shell's run loop with the client's hooks.
//
// run_client never returns: once the run loop's exit event and the shell's
// clean-up have run, it ends the process with _exit. Detached threads (the
// health loop, waiters, tray actions, command tasks) may still run and log
// then; ending without static destructors means none of them ever meets a
// destroyed logger or lock.
#pragma once

#include <functional>

#include "main/setup.h"

namespace brimvale::app {

// What a build may change before set-up runs (the logger is installed by
// then, so it may log). The shipped client changes nothing.
using AdjustSetup = std::function<void(SetupOptions&)>;

[[noreturn]] void run_client(int argc, char** argv, const AdjustSetup& adjust_setup = {});

// Writes `message` to standard error and ends the process with code 101, the
// client's fatal end.
[[noreturn]] void fatal(const std::string& message);

}  // namespace brimvale::app
