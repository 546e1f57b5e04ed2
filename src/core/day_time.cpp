#include "core/day_time.h"
#include "platform/state_reset.h"

#include <ctime>

namespace tracery {

namespace {

constexpr int64_t kMsPerDay = 86400000;

DayTime system_day_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  // Day numbers count from the epoch; only differences matter to the callers here.
  return DayTime{static_cast<int32_t>(ms / kMsPerDay), static_cast<int32_t>(ms % kMsPerDay)};
}

DayTimeSource g_source = system_day_time;

}  // namespace

DayTimeSource set_day_time_source(DayTimeSource source) {
  DayTimeSource previous = g_source;
  g_source = source ? source : system_day_time;
  return previous;
}

DayTime current_day_time() { return g_source(); }

int64_t elapsed_ms(const DayTime& earlier, const DayTime& later) {
  return (static_cast<int64_t>(later.day) - earlier.day) * kMsPerDay + (static_cast<int64_t>(later.ms) - earlier.ms);
}

void reset_day_time_state() { g_source = system_day_time; }
TR_REGISTER_STATE_RESET(reset_day_time_state, kResetRankProgram)

}  // namespace tracery
