#include "platform/gtk/launch_activation.h"

#include <gtest/gtest.h>

namespace brimvale::gtk {
namespace {

// The user time a window manager weighs against the focused window's: a
// misread one either refuses the raise or lets any start steal the focus.
TEST(LaunchUserTime, ReadsTheTimeAfterTheLastMark) {
  struct Case {
    const char* launch_id;
    std::uint32_t time;
  };
  const Case cases[] = {
      {"kicker-4711-host-brimvale_TIME123456", 123456},
      {"_TIME42", 42},
      {"odd_TIMEname-1_TIME99", 99},
      {"0b8c3a7e-63f1-4c45-9d8e-4fbc1f4e7a10", 0},  // a Wayland token has none
      {"host-1_TIME", 0},
      {"host-1_TIME12abc", 0},
      {"host-1_TIME99999999999", 0},  // beyond 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(launch_user_time(c.launch_id), c.time) << c.launch_id;
}

}  // namespace
}  // namespace brimvale::gtk
