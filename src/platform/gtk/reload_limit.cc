/*
 * A sliding window: take() forgets reloads at least `within` old, then admits up to `most`.
 */
#include "platform/gtk/reload_limit.h"

namespace brimvale::gtk {

bool ReloadLimit::take(Clock::time_point now) {
  while (!recent.empty() && now - recent.front() >= within) recent.pop_front();
  if (recent.size() >= most) return false;
  recent.push_back(now);
  return true;
}

}  // namespace brimvale::gtk
