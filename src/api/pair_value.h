#pragma once
// PairValue: the public date-time value, a day number and the milliseconds since midnight. It
// holds one DateTimeImpl (model/values/date_time_value.h), made by the dispatcher's createDateTime
// and used through that held reference; every operation forwards to the implementation's
// operation of the same meaning. Without a dispatcher (outside module_start .. module_end) or
// without memory the value holds nothing: getters answer 0, setters do nothing and the filers
// answer 6.
#include <cstdint>

#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DateTimeImpl;
class Serializer;

class PairValue : public RuntimeObject {
 public:
  // Day 0, millisecond 0.
  PairValue();
  // A new implementation with the other's day number and milliseconds.
  PairValue(const PairValue& other);
  PairValue& operator=(const PairValue& other);
  // Deletes the implementation.
  ~PairValue() override;

  DateTimeImpl* impl() const { return impl_; }

  // The two fields: the day number and the milliseconds.
  int32_t first() const { return dayNumber(); }
  int32_t second() const { return milliseconds(); }
  // Both fields, then normalised.
  void set(int32_t day, int32_t milliseconds);

  int32_t dayNumber() const;
  int32_t milliseconds() const;
  // The calendar date of the day number (month 1..12, day 1..31).
  void getDate(int16_t* month, int16_t* day, int16_t* year) const;
  int16_t month() const;
  int16_t day() const;
  int16_t year() const;
  void getTime(int16_t* hour, int16_t* minute, int16_t* second, int16_t* millisecond) const;
  int16_t hour() const;
  int16_t minute() const;
  int16_t secondOfMinute() const;
  int16_t millisecond() const;
  void setDayNumber(int32_t day);
  // Normalised when out of range.
  void setMilliseconds(int32_t milliseconds);
  void setDate(int16_t month, int16_t day, int16_t year);
  void setTime(int16_t hour, int16_t minute, int16_t second, int16_t millisecond);
  void setMonth(int16_t month);
  void setDay(int16_t day);
  void setYear(int16_t year);
  void setHour(int16_t hour);
  void setMinute(int16_t minute);
  void setSecond(int16_t second);
  void setMillisecond(int16_t millisecond);
  // The day number plus the fraction of the day.
  double asReal() const;
  void setFromReal(double value);
  int isNormalized() const;
  void normalize();
  int equals(const PairValue& other) const;
  // A copy of this value with the other added or subtracted, in *slot; returns slot.
  PairValue* plus(PairValue* slot, const PairValue& other) const;
  PairValue* minus(PairValue* slot, const PairValue& other) const;
  // Adds or subtracts both fields, then normalises when needed; returns this value.
  PairValue& addAssign(const PairValue& other);
  PairValue& subtractAssign(const PairValue& other);

  // The binary form: the two fields as 32-bit integers. The serializer's status.
  Status writeFields(Serializer* filer) const;
  Status readFields(Serializer* filer);

 private:
  DateTimeImpl* impl_ = nullptr;
};

// The name the programming interface gives the date-time value.
using DateTimeValue = PairValue;

}  // namespace tracery
