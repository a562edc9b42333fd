// Subsystem 1 in one include: the state directory, the env file, the private
// runtime and command runners, and the session gateway token.
#pragma once

#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"
#include "utils/shell/session_token.h"
