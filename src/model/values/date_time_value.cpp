/*
 * Keeps a moment as a day number and the milliseconds within that day, and converts it to and from
 * calendar dates, clock times and real numbers. Arithmetic and the time setters go through
 * store(), which carries surplus or missing milliseconds into the day. setDate() writes the day
 * number alone, and the setters of a single part read all parts, change one and write them back.
 * readBinary() takes its two numbers as they come, which is why a validity test and normalize()
 * exist.
 */
#include "model/values/date_time_value.h"

#include <cmath>
#include <limits>

#include "serialization/serializer.h"

namespace tracery {

namespace {

// The day number of 1 March of year 0 less the days before it in the March-based count.
constexpr int64_t kDayCountBase = 1721119;
constexpr double kMillisecondsPerDayReal = 86400000.0;

RuntimeObject* create_date_time() { return new_runtime_object<DateTimeImpl>(); }

// Wraps modulo 2^32 by way of unsigned types, so a day just above the 32-bit maximum comes out as
// the minimum.
int32_t wrap_to_int32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// The parts of the date in the order setDate takes them, and of the time of day in the order
// setTime takes them.
enum DatePart { kMonthPart, kDayPart, kYearPart };
enum TimePart { kHoursPart, kMinutesPart, kSecondsPart, kMillisecondsPart };

// Sets one part of the date, the others kept.
void replace_date_part(DateTimeImpl* value, DatePart part, int16_t number) {
  // The enum values double as indices into this array. A number outside the part's usual range
  // rolls over in the setter: day 31 put into April gives 1 May, and month 13 gives January of the
  // next year.
  int16_t parts[3];
  value->getDate(&parts[kMonthPart], &parts[kDayPart], &parts[kYearPart]);
  parts[part] = number;
  value->setDate(parts[kMonthPart], parts[kDayPart], parts[kYearPart]);
}

// Sets one part of the time of day, the others kept.
void replace_time_part(DateTimeImpl* value, TimePart part, int16_t number) {
  int16_t parts[4];
  value->getTime(&parts[kHoursPart], &parts[kMinutesPart], &parts[kSecondsPart], &parts[kMillisecondsPart]);
  parts[part] = number;
  value->setTime(parts[kHoursPart], parts[kMinutesPart], parts[kSecondsPart], parts[kMillisecondsPart]);
}

}  // namespace

ClassDescriptor* date_time_class_desc() {
  static ClassDescriptor* cls =
      register_runtime_class("DateTimeImpl", "RuntimeObject", 0, create_date_time, nullptr, nullptr);
  return cls;
}

RuntimeClass* DateTimeImpl::isA() const { return date_time_class_desc(); }

RuntimeObject* DateTimeImpl::clone() const { return new_runtime_object<DateTimeImpl>(day_, milliseconds_); }

void DateTimeImpl::store(int64_t day, int64_t milliseconds) {
  if (milliseconds < 0) {
    // Rounds up to the number of whole days to borrow: -1 borrows one day and leaves 86399999,
    // while -86400000 also borrows just one and leaves 0.
    const int64_t k = (kLastMillisecondOfDay - milliseconds) / kMillisecondsPerDay;
    day -= k;
    milliseconds += k * kMillisecondsPerDay;
  }
  if (milliseconds > kLastMillisecondOfDay) {
    // 90000000 milliseconds become one more day and 3600000, one hour.
    day += milliseconds / kMillisecondsPerDay;
    milliseconds %= kMillisecondsPerDay;
  }
  day_ = wrap_to_int32(day);
  milliseconds_ = static_cast<int32_t>(milliseconds);
}

void DateTimeImpl::getDate(int16_t* month, int16_t* day, int16_t* year) const {
  // Undoes setDate() with divisions that truncate toward zero, so it relies on a day number above
  // kDayCountBase. Day 2451605 gives j = 2921943, hence century 20 with remainder 3, then day 1 of
  // March-based month 0: 1 March 2000.
  int64_t j = 4 * (static_cast<int64_t>(day_) - kDayCountBase) - 1;
  int64_t y = j / 146097;
  j -= 146097 * y;
  int64_t d = j / 4;
  // 1461 days make four years; j becomes the year within the century and d the day within that
  // March-based year, counted from 1.
  j = (4 * d + 3) / 1461;
  d = (4 * d + 3 - 1461 * j + 4) / 4;
  // The month, day and year are 16-bit values from here on.
  const auto d16 = static_cast<int16_t>(d);
  auto m16 = static_cast<int16_t>((5 * d16 - 3) / 153);
  auto day16 = static_cast<int16_t>((5 * d16 - 3 - 153 * m16 + 5) / 5);
  auto y16 = static_cast<int16_t>(100 * y + j);
  // Months 0 to 9 are March to December. Months 10 and 11 are January and February, which belong
  // to the next calendar year.
  if (m16 < 10) {
    m16 = static_cast<int16_t>(m16 + 3);
  } else {
    m16 = static_cast<int16_t>(m16 - 9);
    y16 = static_cast<int16_t>(y16 + 1);
  }
  if (month) *month = m16;
  if (day) *day = day16;
  if (year) *year = y16;
}

int16_t DateTimeImpl::month() const {
  int16_t m = 0;
  getDate(&m, nullptr, nullptr);
  return m;
}

int16_t DateTimeImpl::dayOfMonth() const {
  int16_t d = 0;
  getDate(nullptr, &d, nullptr);
  return d;
}

int16_t DateTimeImpl::year() const {
  int16_t y = 0;
  getDate(nullptr, nullptr, &y);
  return y;
}

void DateTimeImpl::getTime(int16_t* hours, int16_t* minutes, int16_t* seconds, int16_t* milliseconds) const {
  // Peels off the largest unit first: 3723004 gives 1 hour, 2 minutes, 3 seconds and 4
  // milliseconds.
  int32_t rest = milliseconds_;
  const int32_t h = rest / 3600000;
  rest -= h * 3600000;
  const int32_t m = rest / 60000;
  rest -= m * 60000;
  if (hours) *hours = static_cast<int16_t>(h);
  if (minutes) *minutes = static_cast<int16_t>(m);
  if (seconds) *seconds = static_cast<int16_t>(rest / 1000);
  if (milliseconds) *milliseconds = static_cast<int16_t>(rest % 1000);
}

int16_t DateTimeImpl::hours() const {
  int16_t v = 0;
  getTime(&v, nullptr, nullptr, nullptr);
  return v;
}

int16_t DateTimeImpl::minutes() const {
  int16_t v = 0;
  getTime(nullptr, &v, nullptr, nullptr);
  return v;
}

int16_t DateTimeImpl::seconds() const {
  int16_t v = 0;
  getTime(nullptr, nullptr, &v, nullptr);
  return v;
}

int16_t DateTimeImpl::millisecond() const {
  int16_t v = 0;
  getTime(nullptr, nullptr, nullptr, &v);
  return v;
}

// An amount outside one day also moves the day.
void DateTimeImpl::setMilliseconds(int32_t milliseconds) { store(day_, milliseconds); }

void DateTimeImpl::set(int32_t day, int32_t milliseconds) { store(day, milliseconds); }

void DateTimeImpl::setDate(int16_t month, int16_t day, int16_t year) {
  int64_t m = month;
  int64_t y = year;
  // Counting the year from March puts the leap day at its very end, so the month lengths before it
  // follow one formula: (153 * m + 2) / 5 is 0 for March, 31 for April and 61 for May.
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  const int64_t c = y / 100;
  const int64_t r = y - 100 * c;
  day_ = wrap_to_int32((153 * m + 2) / 5 + (146097 * c) / 4 + (1461 * r) / 4 + day + kDayCountBase);
}

void DateTimeImpl::setTime(int16_t hours, int16_t minutes, int16_t seconds, int16_t milliseconds) {
  // The 64-bit products keep large hour counts from overflowing. Hour 25 becomes 1 o'clock on the
  // following day.
  store(day_, int64_t{hours} * 3600000 + int64_t{minutes} * 60000 + int64_t{seconds} * 1000 + milliseconds);
}

void DateTimeImpl::setMonth(int16_t month) { replace_date_part(this, kMonthPart, month); }
void DateTimeImpl::setDayOfMonth(int16_t day) { replace_date_part(this, kDayPart, day); }
void DateTimeImpl::setYear(int16_t year) { replace_date_part(this, kYearPart, year); }

void DateTimeImpl::setHours(int16_t hours) { replace_time_part(this, kHoursPart, hours); }
void DateTimeImpl::setMinutes(int16_t minutes) { replace_time_part(this, kMinutesPart, minutes); }
void DateTimeImpl::setSeconds(int16_t seconds) { replace_time_part(this, kSecondsPart, seconds); }
void DateTimeImpl::setMillisecond(int16_t milliseconds) { replace_time_part(this, kMillisecondsPart, milliseconds); }

double DateTimeImpl::asReal() const { return day_ + milliseconds_ / kMillisecondsPerDayReal; }

void DateTimeImpl::setFromReal(double value) {
  // NaN would pass both range tests below, and its conversion to an integer is undefined.
  if (std::isnan(value)) {
    store(0, 0);
    return;
  }
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  if (value < kLow) value = kLow;
  if (value > kHigh) value = kHigh;
  const double whole = std::trunc(value);
  const auto day = static_cast<int64_t>(whole);
  // The fraction carries the sign of the value. For -1.25 it gives day -1 and -21600000
  // milliseconds, which store() turns into day -2 and 64800000; asReal() yields -1.25 again.
  const auto ms = static_cast<int64_t>((value - whole) * kMillisecondsPerDayReal);
  store(day, ms);
}

int DateTimeImpl::isValid() const { return milliseconds_ >= 0 && milliseconds_ <= kLastMillisecondOfDay; }

void DateTimeImpl::normalize() { store(day_, milliseconds_); }

int DateTimeImpl::equals(const DateTimeImpl& other) const {
  return day_ == other.day_ && milliseconds_ == other.milliseconds_;
}

DateTimeImpl* DateTimeImpl::sum(DateTimeImpl* out, const DateTimeImpl& other) const {
  if (!out) return nullptr;
  // Both totals are computed before store() writes, so out may be this object, as add() has it.
  out->store(int64_t{day_} + other.day_, int64_t{milliseconds_} + other.milliseconds_);
  return out;
}

DateTimeImpl* DateTimeImpl::difference(DateTimeImpl* out, const DateTimeImpl& other) const {
  if (!out) return nullptr;
  // Day 10 at 0 less one millisecond borrows in store() and gives day 9 at 86399999.
  out->store(int64_t{day_} - other.day_, int64_t{milliseconds_} - other.milliseconds_);
  return out;
}

void DateTimeImpl::add(const DateTimeImpl& other) { sum(this, other); }

void DateTimeImpl::subtract(const DateTimeImpl& other) { difference(this, other); }

Status DateTimeImpl::writeBinary(Serializer* serializer) const {
  if (!serializer) return StatusMissingArgument;
  serializer->writeInt32(day_);
  return serializer->writeInt32(milliseconds_);
}

Status DateTimeImpl::readBinary(Serializer* serializer) {
  if (!serializer) return StatusMissingArgument;
  int32_t day = 0;
  int32_t ms = 0;
  serializer->readInt32(&day);
  const Status status = serializer->readInt32(&ms);
  if (status != StatusOk) return status;
  // The members change only after the status test, so a failure reported there leaves the old
  // value. Milliseconds outside a day are kept until normalize() is called.
  day_ = day;
  milliseconds_ = ms;
  return StatusOk;
}

}  // namespace tracery
