#include "core/day_time.h"

#include <ctime>
#include <string>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/date_format.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

DayTime g_editing_clock_last{0, 0};

namespace {

constexpr int64_t kMsPerDay = kDayTimeMsPerDay;

// The local calendar date and time of the system clock.
DayTime system_day_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  DateTimeRecord record{static_cast<int16_t>(local.tm_mon + 1), static_cast<int16_t>(local.tm_mday),
                        static_cast<int16_t>(local.tm_year + 1900), static_cast<int16_t>(local.tm_hour),
                        static_cast<int16_t>(local.tm_min),      static_cast<int16_t>(local.tm_sec),
                        static_cast<int16_t>(now.tv_nsec / 1000000)};
  DayTime pair{};
  datetime_to_day_ms(record, &pair);
  return pair;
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

int32_t datetime_to_day_ms(const DateTimeRecord& record, DayTime* out) {
  int32_t day = 0;
  date_to_day_number(record, &day);
  const int32_t ms = record.hour * 3600000 + record.minute * 60000 + record.second * 1000 + record.millisecond;
  if (out) *out = DayTime{day, ms};
  return ms;
}

void day_ms_to_datetime(const DayTime& pair, DateTimeRecord* out) {
  day_number_to_date(pair.day, out);
  int32_t rest = pair.ms;
  out->hour = static_cast<int16_t>(rest / 3600000);
  rest %= 3600000;
  out->minute = static_cast<int16_t>(rest / 60000);
  rest %= 60000;
  out->second = static_cast<int16_t>(rest / 1000);
  out->millisecond = static_cast<int16_t>(rest % 1000);
}

void date_to_day_number(const DateTimeRecord& record, int32_t* day) {
  int64_t m = record.month, y = record.year;
  if (m < 3) {
    m += 9;
    y -= 1;
  } else {
    m -= 3;
  }
  *day = static_cast<int32_t>((153 * m + 2) / 5 + (y % 100) * 1461 / 4 + record.day + (y / 100) * 146097 / 4 +
                              1721119);
}

void day_number_to_date(int32_t day, DateTimeRecord* out) {
  const int64_t a = 4 * static_cast<int64_t>(day) - 6884477;
  const int64_t c = a / 146097;
  const int64_t b = ((a % 146097) / 4) * 4;
  const int64_t e = (b + 3) / 1461;
  const int64_t f = ((b - 1461 * e + 7) / 4) * 5;
  const int64_t month = (f - 3) / 153;
  *out = DateTimeRecord{};
  out->day = static_cast<int16_t>((f - 153 * month + 2) / 5);
  int64_t year = 100 * c + e;
  if (month < 10) {
    out->month = static_cast<int16_t>(month + 3);
  } else {
    out->month = static_cast<int16_t>(month - 9);
    ++year;
  }
  out->year = static_cast<int16_t>(year);
}

int compare_day_times(const DayTime& a, const DayTime& b) {
  if (a.day != b.day) return a.day > b.day ? 1 : -1;
  if (a.ms != b.ms) return a.ms > b.ms ? 1 : -1;
  return 0;
}

void normalise_day_time(DayTime* pair) {
  int64_t day = pair->day, ms = pair->ms;
  if (ms < 0) {
    const int64_t borrow = (kMsPerDay - 1 - ms) / kMsPerDay;
    day -= borrow;
    ms += borrow * kMsPerDay;
  } else if (ms >= kMsPerDay) {
    day += ms / kMsPerDay;
    ms %= kMsPerDay;
  }
  pair->day = static_cast<int32_t>(day);
  pair->ms = static_cast<int32_t>(ms);
}

void add_day_times(DayTime* out, const DayTime& a, const DayTime& b) {
  // The sum of two normalised millisecond parts fits 32 bits; a wider sum is carried first.
  const int64_t ms = static_cast<int64_t>(a.ms) + b.ms;
  DayTime r{static_cast<int32_t>(static_cast<int64_t>(a.day) + b.day + ms / kMsPerDay),
            static_cast<int32_t>(ms % kMsPerDay)};
  normalise_day_time(&r);
  *out = r;
}

void subtract_day_times(DayTime* out, const DayTime& a, const DayTime& b) {
  const int64_t ms = static_cast<int64_t>(a.ms) - b.ms;
  DayTime r{static_cast<int32_t>(static_cast<int64_t>(a.day) - b.day + ms / kMsPerDay),
            static_cast<int32_t>(ms % kMsPerDay)};
  normalise_day_time(&r);
  *out = r;
}

namespace {

DayTime pair_of(const int32_t p[2]) { return DayTime{p[0], p[1]}; }
void store_pair(int32_t p[2], const DayTime& t) {
  p[0] = t.day;
  p[1] = t.ms;
}

}  // namespace

void start_editing_clock() { g_editing_clock_last = current_day_time(); }

void update_editing_time(int flag) {
  const DayTime now = current_day_time();
  if (flag) store_pair(g_last_update_time, now);
  // A clock not started yet starts now.
  if (g_editing_clock_last.day == 0 && g_editing_clock_last.ms == 0) {
    g_editing_clock_last = now;
    return;
  }
  DayTime spent{};
  subtract_day_times(&spent, now, g_editing_clock_last);
  // A clock set back does not take time away.
  if (compare_day_times(spent, DayTime{0, 0}) > 0) {
    DayTime total{};
    add_day_times(&total, pair_of(g_total_editing_time), spent);
    store_pair(g_total_editing_time, total);
    if (g_user_timer_on) {
      add_day_times(&total, pair_of(g_user_elapsed_time), spent);
      store_pair(g_user_elapsed_time, total);
    }
  }
  g_editing_clock_last = now;
}

// ---- TIME ---------------------------------------------------------------------------------

namespace {

constexpr int kGroup = 321;
constexpr int kPromptId = 1, kKeywordsId = 2, kTimerOnId = 3, kTimerOffId = 4, kTimerResetId = 5, kNowId = 6,
              kCreatedId = 7, kUpdatedId = 8, kEditingId = 9, kTimerId = 10, kNextSaveId = 11, kOnId = 12,
              kOffId = 13, kDurationId = 27, kRuleId = 28, kNoIntervalId = 29, kNoChangesId = 30,
              kDateTimeId = 31;

const char* text(int id) { return lookup_message(kGroup, id); }

void print_report() {
  show_text_screen();
  print_message("\n");
  const DayTime now = current_day_time();
  print_date_time(text(kNowId), now);
  print_message("%s\n", text(kRuleId));
  print_date_time(text(kCreatedId), pair_of(g_creation_time));
  print_date_time(text(kUpdatedId), pair_of(g_last_update_time));
  print_duration(text(kEditingId), pair_of(g_total_editing_time));
  char label[200];
  format_text(label, sizeof label, text(kTimerId), text(g_user_timer_on ? kOnId : kOffId));
  print_duration(label, pair_of(g_user_elapsed_time));
  if (g_autosave_minutes >= 1) {
    if (g_drawing_modified > 255) {
      DayTime since{}, left{};
      subtract_day_times(&since, now, g_autosave_clock);
      const int64_t interval_ms = static_cast<int64_t>(g_autosave_minutes) * 60000;
      const DayTime interval{static_cast<int32_t>(interval_ms / kMsPerDay), static_cast<int32_t>(interval_ms % kMsPerDay)};
      subtract_day_times(&left, interval, since);
      if (compare_day_times(left, DayTime{0, 0}) < 0) left = DayTime{0, 0};
      print_duration(text(kNextSaveId), left);
    } else {
      print_message("%s%s\n", text(kNextSaveId), text(kNoChangesId));
    }
  } else {
    print_message("%s%s\n", text(kNextSaveId), text(kNoIntervalId));
  }
}

}  // namespace

void print_date_time(const char* label, const DayTime& pair) {
  DateTimeRecord r{};
  day_ms_to_datetime(pair, &r);
  char date[256], time[256], line[600];
  format_long_date(r.day, r.month, r.year, date, sizeof date);
  format_time_full(r.hour, r.minute, r.second, r.millisecond, time, sizeof time);
  format_text(line, sizeof line, text(kDateTimeId), label ? label : "", date, time);
  print_message("%s\n", line);
}

void print_duration(const char* label, const DayTime& pair) {
  DayTime d = pair;
  normalise_day_time(&d);
  const int hours = d.ms / 3600000, minutes = d.ms / 60000 % 60, seconds = d.ms / 1000 % 60, ms = d.ms % 1000;
  char line[400];
  format_text(line, sizeof line, text(kDurationId), label ? label : "", static_cast<int>(d.day), hours, minutes,
              seconds, ms);
  print_message("%s\n", line);
}

int time_command() {
  update_editing_time(0);
  if (messages_shown()) print_report();
  for (;;) {
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = text(kKeywordsId);
    show_prompt(text(kPromptId));
    const int keyword = get_keyword(&r);
    update_editing_time(0);
    if (keyword == kInputEmpty || keyword == kInputCancelled) break;
    switch (keyword) {
      case 1: print_report(); break;
      case 2:
        g_user_timer_on = 1;
        if (messages_shown()) print_message("%s\n", text(kTimerOnId));
        break;
      case 3:
        g_user_timer_on = 0;
        if (messages_shown()) print_message("%s\n", text(kTimerOffId));
        break;
      case 4:
        g_user_elapsed_time[0] = g_user_elapsed_time[1] = 0;
        if (messages_shown()) print_message("%s\n", text(kTimerResetId));
        break;
      default: break;
    }
  }
  return kCommandDone;
}

namespace {
int time_handler(int, const char*) { return time_command(); }
}  // namespace

void install_time_command() { set_command_handler(kTimeCommandNumber, time_handler); }

void reset_day_time_state() {
  g_source = system_day_time;
  g_editing_clock_last = DayTime{0, 0};
}
TR_REGISTER_STATE_RESET(reset_day_time_state, kResetRankProgram)

}  // namespace tracery
