/*
 * Formats wall-clock time points as UTC or local calendar text, and supplies the process wall
 * clock. Each formatter first splits the time into calendar fields with the reentrant gmtime_r or
 * localtime_r, then pads those fields with fmt. now() and unix_millis() read a replaceable clock
 * kept in a mutex-guarded global, which ScopedWallClockForTesting sets for its lifetime and clears
 * when it ends.
 */
#include "support/time_format.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>

namespace brimvale::time_format {
namespace {

// Shared by now() and the test guard; while this function is empty, now() uses the system clock.
std::mutex clock_mutex;
std::function<WallTime()> test_clock;

std::tm utc_fields(std::time_t seconds) {
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  return fields;
}

std::tm local_fields(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm f{};
  localtime_r(&seconds, &f);
  return f;
}

}  // namespace

std::string rfc3339_utc(WallTime time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = (since_epoch - seconds).count();
  // The casts truncate toward zero, so -0.5 s gives seconds 0 and nanos -500000000; after the
  // borrow it is -1 s plus 500000000 ns, printed as 1969-12-31T23:59:59.500+00:00.
  if (nanos < 0) {  // before 1970: borrow a second
    nanos += 1'000'000'000;
    seconds -= std::chrono::seconds(1);
  }
  const std::tm f = utc_fields(static_cast<std::time_t>(seconds.count()));
  std::string fraction;
  // The shortest exact width wins: 5000000 ns becomes ".005", while 123456700 ns needs all nine
  // digits, ".123456700".
  if (nanos % 1'000'000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", f.tm_year + 1900, f.tm_mon + 1,
                     f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, fraction);
}

std::string log_stamp(WallTime time) {
  const std::tm f = utc_fields(std::chrono::system_clock::to_time_t(time));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", f.tm_year + 1900, f.tm_mon + 1,
                     f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

std::string local_date(WallTime time) {
  const std::tm f = local_fields(time);
  return fmt::format("{:04}-{:02}-{:02}", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
}

std::string local_date_time(WallTime time) {
  const std::tm f = local_fields(time);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                     f.tm_min, f.tm_sec);
}

WallTime now() {
  {
    // The replacement clock runs while this non-recursive lock is held, so it must not call now()
    // itself.
    std::lock_guard lock(clock_mutex);
    if (test_clock) return test_clock();
  }
  return std::chrono::system_clock::now();
}

ScopedWallClockForTesting::ScopedWallClockForTesting(std::function<WallTime()> clock) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(clock);
}

ScopedWallClockForTesting::~ScopedWallClockForTesting() {
  std::lock_guard lock(clock_mutex);
  test_clock = nullptr;
}

long long unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

}  // namespace brimvale::time_format
