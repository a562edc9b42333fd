// BRIMVALE_TEST_SPLASH_PROBE=1 (test build only): while the window shows the
// splash page, its tone and status line are read from the page's DOM and
// logged on each change as "[TestProbe] splash tone=<tone> status=<text>",
// so an end-to-end test sees what the page shows without judging by time.
#pragma once

#include "main/setup.h"

namespace brimvale::test_client {

void watch_splash_page(const shell::AppHandle& app);

}  // namespace brimvale::test_client
