#pragma once
// The core's date-and-time pair and its clock. The clock is replaceable so that timers (the
// automatic save) can be tested without waiting.
//
// Provisional: only the pair, the clock and the elapsed time the command loop needs; the time
// command and the drawing's time values build on them.
#include <cstdint>

namespace tracery {

// A day number and the milliseconds since midnight (0..86399999); durations use the same pair.
struct DayTime {
  int32_t day;
  int32_t ms;
};

using DayTimeSource = DayTime (*)();
DayTimeSource set_day_time_source(DayTimeSource source);  // null restores the system clock
DayTime current_day_time();
// Milliseconds from earlier to later (negative when later is before earlier).
int64_t elapsed_ms(const DayTime& earlier, const DayTime& later);

void reset_day_time_state();

}  // namespace tracery
