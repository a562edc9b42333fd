/*
 * Connects to the X display named in an environment list, listens on its root window, and rebuilds
 * start-up notification messages from 8-bit ClientMessage events. `connect` builds the
 * `Connection`, which holds the display, the two interned atoms and a partly heard message.
 * `wait_for_message` first drains the events already queued, then polls the display's socket until
 * more arrive or the deadline passes. Because `partial` survives between calls, a message whose
 * chunks straddle two waits is still joined.
 */
#include "startup_messages.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace brimvale::e2e {

struct StartupMessageListener::Connection {
  Display* display = nullptr;
  Atom begin = None;
  Atom more = None;
  std::string partial;
};

std::unique_ptr<StartupMessageListener> StartupMessageListener::connect(const posix::EnvironmentList& display) {
  std::string name;
  for (const auto& [variable, value] : display) {
    if (variable == "DISPLAY") name = value;
    // Xlib reads the cookie file from the environment only.
    if (variable == "XAUTHORITY") setenv("XAUTHORITY", value.c_str(), 1);
  }
  if (name.empty()) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(name.c_str());
  if (!connection->display) return nullptr;
  connection->begin = XInternAtom(connection->display, "_NET_STARTUP_INFO_BEGIN", False);
  connection->more = XInternAtom(connection->display, "_NET_STARTUP_INFO", False);
  // Senders address the root window with this mask.
  XSelectInput(connection->display, DefaultRootWindow(connection->display), PropertyChangeMask);
  // The selection reaches the server before `connect` returns, so messages sent after it are
  // heard.
  XSync(connection->display, False);
  return std::unique_ptr<StartupMessageListener>(new StartupMessageListener(std::move(connection)));
}

StartupMessageListener::StartupMessageListener(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

StartupMessageListener::~StartupMessageListener() { XCloseDisplay(connection_->display); }

std::optional<std::string> StartupMessageListener::wait_for_message(std::string_view prefix,
                                                                    std::chrono::milliseconds timeout) {
  Connection& c = *connection_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(c.display) > 0) {
      XEvent event;
      XNextEvent(c.display, &event);
      if (event.type != ClientMessage || event.xclient.format != 8) continue;
      if (event.xclient.message_type == c.begin) c.partial.clear();
      else if (event.xclient.message_type != c.more) continue;
      const char* bytes = event.xclient.data.b;
      // A chunk is at most 20 bytes, and a full 20 with no NUL means more follow. For example, a
      // 45-byte message arrives as chunks of 20, 20 and 5, and only the last ends it.
      const std::size_t length = strnlen(bytes, 20);
      c.partial.append(bytes, length);
      if (length == 20) continue;
      // The buffer is emptied for the next message, and a message that does not start with
      // `prefix` is dropped.
      const std::string message = std::exchange(c.partial, {});
      if (std::string_view(message).starts_with(prefix)) return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{ConnectionNumber(c.display), POLLIN, 0};
    // Wakes when the socket has data or time runs out; the loop then drains the queue again or
    // returns none.
    poll(&readable, 1, static_cast<int>(left.count()));
  }
}

}  // namespace brimvale::e2e
