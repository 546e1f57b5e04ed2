#pragma once
// The core's date-and-time pair and its clock, the calendar conversions and arithmetic on pairs,
// the drawing's editing-time clock and the TIME command. The clock is replaceable so that timers
// (the automatic save, the editing time) can be tested without waiting. Day numbers are Julian
// day numbers of the local calendar date.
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

// The platform's date and time fields.
struct DateTimeRecord {
  int16_t month;  // 1..12
  int16_t day;    // 1..31
  int16_t year;
  int16_t hour;
  int16_t minute;
  int16_t second;
  int16_t millisecond;
};

inline constexpr int32_t kDayTimeMsPerDay = 86400000;

// The record as a pair; answers the milliseconds of the record.
int32_t datetime_to_day_ms(const DateTimeRecord& record, DayTime* out);
void day_ms_to_datetime(const DayTime& pair, DateTimeRecord* out);
void date_to_day_number(const DateTimeRecord& record, int32_t* day);
void day_number_to_date(int32_t day, DateTimeRecord* out);
// 1 when a is later than b, 0 when equal, -1 when earlier.
int compare_day_times(const DayTime& a, const DayTime& b);
void add_day_times(DayTime* out, const DayTime& a, const DayTime& b);
void subtract_day_times(DayTime* out, const DayTime& a, const DayTime& b);
// Brings the milliseconds into 0..86399999, borrowing or carrying whole days.
void normalise_day_time(DayTime* pair);

// The clock of the last editing-time update.
extern DayTime g_editing_clock_last;
// Adds the time since the last update to the total editing time and, while it runs, to the user
// timer; with flag 1 the present becomes the drawing's last update time.
void update_editing_time(int flag);
// Restarts the editing-time clock at the present (a drawing begins).
void start_editing_clock();

void print_date_time(const char* label, const DayTime& pair);
void print_duration(const char* label, const DayTime& pair);
inline constexpr int kTimeCommandNumber = 101;
int time_command();
void install_time_command();

void reset_day_time_state();

}  // namespace tracery
