// The public date-time value: each value owns its own implementation, calendar dates and times
// of day reach it and come back, sums leave their operands alone, and the binary form is the
// two 32-bit fields.
#include "api/pair_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/values/date_time_value.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Every test body runs between module_start and module_end. The values are locals of the body, so
// they are destroyed when it returns, before TearDown ends the module.
class PairValueTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  void TearDown() override {
    module_end();
    TraceryTest::TearDown();
  }
};

TEST_F(PairValueTest, CopiesHoldTheirOwnImplementation) {
  PairValue value;
  ASSERT_NE(value.impl(), nullptr);
  EXPECT_EQ(value.first(), 0);
  EXPECT_EQ(value.second(), 0);
  value.set(2451545, 1000);
  PairValue copy(value);
  EXPECT_NE(copy.impl(), value.impl());
  EXPECT_EQ(copy.first(), 2451545);
  EXPECT_EQ(copy.second(), 1000);
  // The source must still read 1000 after this. If the copy shared its implementation, the source
  // would show 5.
  copy.setMilliseconds(5);
  EXPECT_EQ(value.second(), 1000);
  PairValue assigned;
  assigned = value;
  // Only the day field changes, so 1000 milliseconds remain and equals answers 0 on the day alone.
  // Putting the day back makes both fields match again.
  assigned.setDayNumber(7);
  EXPECT_EQ(value.first(), 2451545);
  EXPECT_EQ(assigned.second(), 1000);
  EXPECT_EQ(assigned.equals(value), 0);
  assigned.setDayNumber(2451545);
  EXPECT_EQ(assigned.equals(value), 1);
}

TEST_F(PairValueTest, CalendarDatesAndTimesRoundTrip) {
  struct Case {
    // 1600 and 2000 are divisible by 400 and so are leap years, which is why 29 February 2000 is a
    // real date. 31 December 1999 is the day just before the one checked against kDayNumberOf2000
    // below.
    int16_t month, day, year;
  } const cases[] = {{1, 1, 2000}, {3, 1, 1600}, {2, 29, 2000}, {12, 31, 1999}};
  for (const Case& c : cases) {
    PairValue value;
    value.setDate(c.month, c.day, c.year);
    int16_t month = 0, day = 0, year = 0;
    value.getDate(&month, &day, &year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(value.month(), c.month);
    EXPECT_EQ(value.day(), c.day);
    EXPECT_EQ(value.year(), c.year);
  }
  PairValue value;
  value.setDate(1, 1, 2000);
  EXPECT_EQ(value.dayNumber(), kDayNumberOf2000);
  value.setTime(13, 45, 30, 250);
  // 13 * 60 + 45 is 825 minutes, 825 * 60 + 30 is 49530 seconds, and with the 250 that makes
  // 49530250 milliseconds.
  EXPECT_EQ(value.milliseconds(), ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
  EXPECT_EQ(value.hour(), 13);
  EXPECT_EQ(value.minute(), 45);
  EXPECT_EQ(value.secondOfMinute(), 30);
  EXPECT_EQ(value.millisecond(), 250);
  // Changing the year must leave the time of day alone, so the hour is read again afterwards.
  value.setYear(2001);
  EXPECT_EQ(value.year(), 2001);
  EXPECT_EQ(value.hour(), 13);
}

TEST_F(PairValueTest, NegativeMillisecondsBorrowADay) {
  PairValue value;
  value.set(100, -1);
  EXPECT_EQ(value.first(), 99);
  EXPECT_EQ(value.second(), kMillisecondsPerDay - 1);
  EXPECT_EQ(value.isNormalized(), 1);
}

TEST_F(PairValueTest, SumsLeaveTheirOperandsAlone) {
  PairValue a;
  a.set(10, kMillisecondsPerDay - 10);
  PairValue b;
  b.set(1, 20);
  PairValue sum;
  // The days give 10 + 1 = 11 and the milliseconds run 10 past a full day. That day is carried,
  // which leaves 12 and 10.
  EXPECT_EQ(a.plus(&sum, b), &sum);
  EXPECT_EQ(sum.first(), 12);
  EXPECT_EQ(sum.second(), 10);
  PairValue difference;
  a.minus(&difference, b);
  EXPECT_EQ(difference.first(), 9);
  EXPECT_EQ(difference.second(), kMillisecondsPerDay - 30);
  EXPECT_EQ(a.first(), 10);
  EXPECT_EQ(a.second(), kMillisecondsPerDay - 10);
  // addAssign changes a itself, so it has to come after the checks that plus and minus left a
  // alone.
  EXPECT_EQ(&a.addAssign(b), &a);
  EXPECT_EQ(a.equals(sum), 1);
}

TEST_F(PairValueTest, BinaryFormIsTheTwoFieldsLittleEndian) {
  PairValue value;
  // The bytes within each field differ, so a swapped byte order or swapped fields would show in
  // the comparison.
  value.set(0x01020304, 0x00050607);
  MemorySerializer filer;
  ASSERT_EQ(value.writeFields(&filer), StatusOk);
  const auto* data = static_cast<const uint8_t*>(filer.buffer().data());
  EXPECT_EQ(std::vector<uint8_t>(data, data + filer.tell()),
            (std::vector<uint8_t>{4, 3, 2, 1, 7, 6, 5, 0}));
  filer.rewind();
  PairValue read;
  ASSERT_EQ(read.readFields(&filer), StatusOk);
  EXPECT_EQ(read.equals(value), 1);
  // A short input leaves the value as it was.
  MemorySerializer short_filer;
  // Four bytes are enough for the first field but not the second. A read that stored each field as
  // it arrived would leave 5 in the day number.
  ASSERT_EQ(short_filer.writeInt32(5), StatusOk);
  short_filer.rewind();
  EXPECT_NE(read.readFields(&short_filer), StatusOk);
  EXPECT_EQ(read.equals(value), 1);
}

}  // namespace
}  // namespace tracery
