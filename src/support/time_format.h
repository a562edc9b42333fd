// Time stamps in the forms the client writes, and a wall clock that tests can
// replace.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace brimvale::time_format {

using WallTime = std::chrono::system_clock::time_point;

// RFC 3339 in UTC with "+00:00": no fraction when the sub-second part is zero,
// else 3, 6 or 9 digits (2026-12-12T17:01:19.123456700+00:00).
std::string rfc3339_utc(WallTime time);

// The logger's stamp: UTC to whole seconds with "Z" (2025-01-31T08:15:02Z).
std::string log_stamp(WallTime time);

// Local calendar date as YYYY-MM-DD.
std::string local_date(WallTime time);
// Local wall time as "YYYY-MM-DD HH:MM:SS".
std::string local_date_time(WallTime time);

// The current wall time; tests may replace the source.
WallTime now();
// Replaces the wall clock for this process until the returned guard ends.
class ScopedWallClockForTesting {
 public:
  explicit ScopedWallClockForTesting(std::function<WallTime()> clock);
  ~ScopedWallClockForTesting();
  ScopedWallClockForTesting(const ScopedWallClockForTesting&) = delete;
  ScopedWallClockForTesting& operator=(const ScopedWallClockForTesting&) = delete;
};

// Unix milliseconds of the current wall time (may go backwards).
long long unix_millis();

}  // namespace brimvale::time_format
