// The first gateway start, once per process, on its own detached thread
// started by the set-up hook right after the health loop.
//
// It supersedes any earlier start (`generation`), keeps the health loop away
// while it prepares (`initial_starting`), makes sure the gateway token is
// stored, repairs the configuration (a failure is only logged), reports
// "正在启动 Gateway..." and "正在等待 Gateway 就绪..." on "gateway-status",
// starts or adopts the gateway, waits for readiness and sends the window to
// the control UI. Failures end in a status text; a start that a later start,
// restart or stop overtook (in its spawn or its wait) only logs.
#pragma once

#include "shell/app_handle.h"

namespace brimvale::gateway {

void initial_gateway_start(shell::AppHandle app);

}  // namespace brimvale::gateway
