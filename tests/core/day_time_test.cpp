// Day numbers and calendar dates both ways, the arithmetic on day/millisecond pairs, the editing
// clock and the TIME command on a fixed clock (the time to the next automatic save never below 0).
#include "core/day_time.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// A clock that moves only when a test moves it. Day 2451545 is 1 January 2000.
DayTime g_now{2451545, 0};
DayTime fixed_clock() { return g_now; }

TEST(DayTimeTest, CalendarDatesAndDayNumbersConvertBothWays) {
  // The dates sit on both sides of the leap rules: 2000 has a 29 February between its neighbours,
  // whereas in 1900 the number after 28 February is already 1 March.
  const struct {
    int16_t year, month, day;
    int32_t number;
  } cases[] = {
      {2000, 1, 1, 2451545},  {1999, 12, 31, 2451544}, {2000, 2, 29, 2451604}, {2000, 3, 1, 2451605},
      {1970, 1, 1, 2440588},  {1858, 11, 17, 2400001}, {2024, 3, 1, 2460371},  {1900, 3, 1, 2415080},
      {1900, 2, 28, 2415079},
  };
  for (const auto& c : cases) {
    // The record starts with month and day and has the year third, unlike the table.
    DateTimeRecord r{c.month, c.day, c.year, 0, 0, 0, 0};
    int32_t number = 0;
    date_to_day_number(r, &number);
    EXPECT_EQ(number, c.number) << c.year << "-" << c.month << "-" << c.day;
    DateTimeRecord back{};
    // Starts from the table's number and not from the one just computed, so each direction is
    // checked by itself.
    day_number_to_date(c.number, &back);
    EXPECT_EQ(back.year, c.year) << c.number;
    EXPECT_EQ(back.month, c.month) << c.number;
    EXPECT_EQ(back.day, c.day) << c.number;
  }
}

TEST(DayTimeTest, RecordsAndPairsCarryTheTimeOfDay) {
  DateTimeRecord r{1, 1, 2000, 13, 45, 30, 250};
  DayTime pair{};
  // The result is the milliseconds since midnight, here 49530250, and the day number goes into the
  // pair.
  EXPECT_EQ(datetime_to_day_ms(r, &pair), 13 * 3600000 + 45 * 60000 + 30 * 1000 + 250);
  EXPECT_EQ(pair.day, 2451545);
  DateTimeRecord back{};
  day_ms_to_datetime(pair, &back);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.second, 30);
  EXPECT_EQ(back.millisecond, 250);
  EXPECT_EQ(back.month, 1);
}

TEST(DayTimeTest, ArithmeticBorrowsAndCarriesWholeDays) {
  DayTime out{};
  subtract_day_times(&out, DayTime{10, 0}, DayTime{0, 1});
  EXPECT_EQ(out.day, 9);
  EXPECT_EQ(out.ms, 86399999);
  add_day_times(&out, DayTime{0, 86399999}, DayTime{0, 1});
  EXPECT_EQ(out.day, 1);
  EXPECT_EQ(out.ms, 0);
  // The milliseconds add up to 172799998, one whole day and 86399998, so the days are 3 + 2 + 1.
  add_day_times(&out, DayTime{3, 86399999}, DayTime{2, 86399999});
  EXPECT_EQ(out.day, 6);
  EXPECT_EQ(out.ms, 86399998);
  // The milliseconds must end up between 0 and 86399999. Exactly -86400000 borrows one day and
  // leaves 0, and one less borrows a second day.
  const struct {
    DayTime in, out;
  } cases[] = {
      {{5, -1}, {4, 86399999}},
      {{5, -86400000}, {4, 0}},
      {{5, -86400001}, {3, 86399999}},
      {{5, 86400000}, {6, 0}},
      {{5, 3 * 86400000 + 7}, {8, 7}},
      {{5, 0}, {5, 0}},
  };
  for (const auto& c : cases) {
    DayTime p = c.in;
    normalise_day_time(&p);
    EXPECT_EQ(p.day, c.out.day) << c.in.day << " " << c.in.ms;
    EXPECT_EQ(p.ms, c.out.ms) << c.in.day << " " << c.in.ms;
  }
  // The day decides first; the milliseconds count only when the days are equal.
  EXPECT_EQ(compare_day_times(DayTime{2, 0}, DayTime{1, 86399999}), 1);
  EXPECT_EQ(compare_day_times(DayTime{1, 5}, DayTime{1, 6}), -1);
  EXPECT_EQ(compare_day_times(DayTime{1, 5}, DayTime{1, 5}), 0);
}

class TimeCommandTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_now = DayTime{2451545, 12 * 3600000};
    set_day_time_source(fixed_clock);
    g_user_timer_on = 0;
    g_total_editing_time[0] = g_total_editing_time[1] = 0;
    g_user_elapsed_time[0] = g_user_elapsed_time[1] = 0;
    // Started after the clock and the totals are set, because the editing time is measured from
    // this reading.
    start_editing_clock();
    // Creation and last update are at midnight and the clock is at noon, so the printed times can
    // be told apart.
    g_creation_time[0] = g_last_update_time[0] = g_now.day;
    g_creation_time[1] = g_last_update_time[1] = 0;
  }
  void TearDown() override {
    set_day_time_source(nullptr);
    g_autosave_minutes = 0;
    g_drawing_modified = 0;
    DrawingTest::TearDown();
  }
  static const std::string& out() { return testing::printed_text(); }
  static bool said(const std::string& piece) { return out().find(piece) != std::string::npos; }
  // Goes through add_day_times, so moving past midnight carries into the day.
  static void later(int32_t ms) { add_day_times(&g_now, g_now, DayTime{0, ms}); }
};

TEST_F(TimeCommandTest, TheEditingClockAddsToTheTotalAndToTheUserTimerOnlyWhileItRuns) {
  later(60000);
  update_editing_time(0);
  EXPECT_EQ(g_total_editing_time[1], 60000);
  EXPECT_EQ(g_user_elapsed_time[1], 0);
  // Turned on after the first minute was counted, so the user timer gets just the following 5
  // seconds while the total reaches 65.
  g_user_timer_on = 1;
  later(5000);
  update_editing_time(1);
  EXPECT_EQ(g_total_editing_time[1], 65000);
  EXPECT_EQ(g_user_elapsed_time[1], 5000);
  EXPECT_EQ(g_last_update_time[0], g_now.day);
  EXPECT_EQ(g_last_update_time[1], g_now.ms);
  // A whole day and more carries into the day part.
  later(86400000 - 1);
  later(2);
  update_editing_time(0);
  EXPECT_EQ(g_total_editing_time[0], 1);
  // 65000 plus 86400001 is one day and 65001 milliseconds.
  EXPECT_EQ(g_total_editing_time[1], 65001);
}

TEST_F(TimeCommandTest, ASaveBringsTheEditingTimeUpToDateAndIsTheLastUpdate) {
  // The save itself sees the times already brought up to date.
  static int32_t seen_total = -1;
  DrawingFileCommands commands{};
  // A lambda without captures can still use seen_total because it is static. It records the total
  // as it stands when the save runs.
  commands.request_save = [](int, int) { seen_total = g_total_editing_time[1]; };
  set_drawing_file_commands(&commands);
  later(7000);
  request_save(6, 14);  // the automatic save: not an update of the drawing
  EXPECT_EQ(g_total_editing_time[1], 7000);
  EXPECT_EQ(seen_total, 7000);
  EXPECT_EQ(g_last_update_time[1], 0) << "as the drawing was opened";
  later(3000);
  // The total goes on from 7000 to 10000, and this time the last update takes the clock's value.
  request_save(8, 14);
  EXPECT_EQ(g_total_editing_time[1], 10000);
  EXPECT_EQ(g_last_update_time[0], g_now.day);
  EXPECT_EQ(g_last_update_time[1], g_now.ms);
  EXPECT_EQ(seen_total, 10000);
  // commands is a local variable, so the pointer has to be withdrawn before the test returns.
  set_drawing_file_commands(nullptr);
}

TEST_F(TimeCommandTest, TheTimerKeywordsAndTheTimeToTheNextAutomaticSave) {
  g_autosave_minutes = 1;
  g_drawing_modified = 0x101;
  g_autosave_clock = g_now;
  // Twenty seconds into a one-minute interval leave the 40 seconds expected below.
  later(20000);
  // An empty answer ends the command's prompt loop.
  answers({""});
  time_command();
  EXPECT_TRUE(said("Time to automatic save:   0 days 00:00:40.000")) << out();
  // Past the interval: never below zero.
  later(5 * 60000);
  // The printed text gathers up, so the line from the run before would still be found.
  testing::printed_text().clear();
  answers({"D", ""});
  time_command();
  EXPECT_TRUE(said("Time to automatic save:   0 days 00:00:00.000")) << out();
  EXPECT_FALSE(said("save:   -")) << out();
  // No changes since the last save, and no interval.
  g_drawing_modified = 0;
  testing::printed_text().clear();
  answers({""});
  time_command();
  EXPECT_TRUE(said("no changes to save")) << out();
  g_autosave_minutes = 0;
  testing::printed_text().clear();
  answers({"ON", "OFF", "Reset", ""});
  later(1000);
  time_command();
  EXPECT_TRUE(said("Time to automatic save:   off")) << out();
  EXPECT_TRUE(said("Timer on.")) << out();
  EXPECT_TRUE(said("Timer off.")) << out();
  EXPECT_TRUE(said("Timer reset.")) << out();
  EXPECT_EQ(g_user_timer_on, 0);
  EXPECT_EQ(g_user_elapsed_time[0], 0);
  EXPECT_EQ(g_user_elapsed_time[1], 0);
  EXPECT_TRUE(said("Current time:")) << out();
  // Midnight is the creation time from SetUp; the clock itself is past noon by now, so the text
  // cannot come from the current time.
  EXPECT_TRUE(said("January 1, 2000 at 00:00:00")) << "the creation time\n" << out();
}

}  // namespace
}  // namespace tracery
