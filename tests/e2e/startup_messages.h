// A small X client that hears the start-up notification messages which
// programs send to the root window of a display (the launch feedback of a
// desktop): each message is split over ClientMessage events of 20 bytes,
// the first of type _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO,
// and ends at a NUL byte.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/process.h"

namespace brimvale::e2e {

class StartupMessageListener {
 public:
  // Connects to the display that `display` (DISPLAY and XAUTHORITY) names
  // and starts listening; none when it cannot connect.
  static std::unique_ptr<StartupMessageListener> connect(const posix::EnvironmentList& display);
  ~StartupMessageListener();

  // The first whole message heard from now on that starts with `prefix`
  // ("remove:"), waiting up to `timeout`; none on time-out.
  std::optional<std::string> wait_for_message(std::string_view prefix, std::chrono::milliseconds timeout);

 private:
  struct Connection;
  explicit StartupMessageListener(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace brimvale::e2e
