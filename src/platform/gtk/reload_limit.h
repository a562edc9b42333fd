// How often the window loads its page again by itself after its web process
// ended: a page that takes the process down each time would otherwise be
// loaded for ever, and the user would see it flicker instead of a word.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace brimvale::gtk {

struct ReloadLimit {
  using Clock = std::chrono::steady_clock;
  std::size_t most = 3;
  Clock::duration within = std::chrono::minutes(1);
  std::deque<Clock::time_point> recent;  // the reloads still within `within`

  // Whether a reload at `now` stays within `most` for any `within`; it is
  // counted when it does.
  bool take(Clock::time_point now);
};

}  // namespace brimvale::gtk
