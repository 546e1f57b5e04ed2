#pragma once
// DateTimeImpl: a point in time or a duration as two 32-bit fields, a day number and the
// milliseconds since midnight. Day numbers follow the astronomical day count (1 January 2000 is
// day 2451545); a duration keeps whole days and milliseconds in the same two fields.
//
// Every operation that stores milliseconds keeps the value when it is valid (0..86399999) and
// otherwise normalises it, carrying whole days into the day field. Intermediate sums are formed
// in 64 bits, so no input overflows; a day number that leaves the 32-bit range wraps.
//
// The virtual operations are in the order the public pair value forwards them.
#include <cstdint>

#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class Serializer;

inline constexpr int32_t kMillisecondsPerDay = 86400000;
inline constexpr int32_t kLastMillisecondOfDay = kMillisecondsPerDay - 1;
// The day number of 1 January 2000.
inline constexpr int32_t kDayNumberOf2000 = 2451545;

class DateTimeImpl : public RuntimeObject {
 public:
  DateTimeImpl() = default;
  DateTimeImpl(int32_t day, int32_t milliseconds) { set(day, milliseconds); }
  ~DateTimeImpl() override = default;

  RuntimeClass* isA() const override;
  RuntimeObject* clone() const override;

  virtual int32_t day() const { return day_; }
  virtual int32_t milliseconds() const { return milliseconds_; }
  // Month 1..12, day 1..31, year.
  virtual void getDate(int16_t* month, int16_t* day, int16_t* year) const;
  virtual int16_t month() const;
  virtual int16_t dayOfMonth() const;
  virtual int16_t year() const;
  virtual void getTime(int16_t* hours, int16_t* minutes, int16_t* seconds, int16_t* milliseconds) const;
  virtual int16_t hours() const;
  virtual int16_t minutes() const;
  virtual int16_t seconds() const;
  virtual int16_t millisecond() const;
  // Stores the day number as given.
  virtual void setDay(int32_t day) { day_ = day; }
  virtual void setMilliseconds(int32_t milliseconds);
  virtual void set(int32_t day, int32_t milliseconds);
  // The day number of a calendar date; no range check (13/40/2000 gives the day it counts to).
  virtual void setDate(int16_t month, int16_t day, int16_t year);
  virtual void setTime(int16_t hours, int16_t minutes, int16_t seconds, int16_t milliseconds);
  // Each reads the date (or time), replaces one component and stores it back.
  virtual void setMonth(int16_t month);
  virtual void setDayOfMonth(int16_t day);
  virtual void setYear(int16_t year);
  virtual void setHours(int16_t hours);
  virtual void setMinutes(int16_t minutes);
  virtual void setSeconds(int16_t seconds);
  virtual void setMillisecond(int16_t milliseconds);
  // day + milliseconds / milliseconds per day.
  virtual double asReal() const;
  // The inverse of asReal, both parts truncated toward zero. A value outside the 32-bit day
  // range is clamped to it, and one that is not a number gives day 0.
  virtual void setFromReal(double value);
  // 1 when the milliseconds lie in 0..86399999.
  virtual int isValid() const;
  // Carries whole days out of the milliseconds so that they become valid.
  virtual void normalize();
  virtual int equals(const DateTimeImpl& other) const;
  // out = this + other (out may be this or other); returns out.
  virtual DateTimeImpl* sum(DateTimeImpl* out, const DateTimeImpl& other) const;
  // out = this - other; returns out.
  virtual DateTimeImpl* difference(DateTimeImpl* out, const DateTimeImpl& other) const;
  virtual void add(const DateTimeImpl& other);
  virtual void subtract(const DateTimeImpl& other);
  // The day then the milliseconds, each as a 32-bit integer; the serializer's status.
  virtual Status writeBinary(Serializer* serializer) const;
  // Reads them in the same order and stores them as read; nothing changes on a failure.
  virtual Status readBinary(Serializer* serializer);

  // Copies both fields of another value.
  void assign(const DateTimeImpl& other) {
    day_ = other.day_;
    milliseconds_ = other.milliseconds_;
  }

 private:
  // Stores a day and milliseconds formed in 64 bits, normalising when the milliseconds are not
  // valid.
  void store(int64_t day, int64_t milliseconds);

  int32_t day_ = 0;
  int32_t milliseconds_ = 0;
};

// The run-time class of date-time values; its creator makes a value with both fields 0.
ClassDescriptor* date_time_class_desc();

}  // namespace tracery
