#include "api/pair_value.h"

#include "model/values/date_time_value.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"

namespace tracery {

namespace {

DateTimeImpl* make_impl() {
  ImplDispatcher* dispatcher = get_impl_dispatcher();
  return dispatcher ? dispatcher->createDateTime() : nullptr;
}

}  // namespace

PairValue::PairValue() : RuntimeObject(), impl_(make_impl()) {}

PairValue::PairValue(const PairValue& other) : RuntimeObject(), impl_(make_impl()) {
  if (impl_ && other.impl_) impl_->set(other.impl_->day(), other.impl_->milliseconds());
}

PairValue& PairValue::operator=(const PairValue& other) {
  if (impl_ && other.impl_ && &other != this) impl_->assign(*other.impl_);
  return *this;
}

PairValue::~PairValue() { delete_runtime_object(impl_); }

void PairValue::set(int32_t day, int32_t milliseconds) {
  if (impl_) impl_->set(day, milliseconds);
}

int32_t PairValue::dayNumber() const { return impl_ ? impl_->day() : 0; }
int32_t PairValue::milliseconds() const { return impl_ ? impl_->milliseconds() : 0; }

void PairValue::getDate(int16_t* month, int16_t* day, int16_t* year) const {
  if (impl_) {
    impl_->getDate(month, day, year);
    return;
  }
  *month = *day = *year = 0;
}

int16_t PairValue::month() const { return impl_ ? impl_->month() : 0; }
int16_t PairValue::day() const { return impl_ ? impl_->dayOfMonth() : 0; }
int16_t PairValue::year() const { return impl_ ? impl_->year() : 0; }

void PairValue::getTime(int16_t* hour, int16_t* minute, int16_t* second, int16_t* millisecond) const {
  if (impl_) {
    impl_->getTime(hour, minute, second, millisecond);
    return;
  }
  *hour = *minute = *second = *millisecond = 0;
}

int16_t PairValue::hour() const { return impl_ ? impl_->hours() : 0; }
int16_t PairValue::minute() const { return impl_ ? impl_->minutes() : 0; }
int16_t PairValue::secondOfMinute() const { return impl_ ? impl_->seconds() : 0; }
int16_t PairValue::millisecond() const { return impl_ ? impl_->millisecond() : 0; }

void PairValue::setDayNumber(int32_t day) {
  if (impl_) impl_->setDay(day);
}
void PairValue::setMilliseconds(int32_t milliseconds) {
  if (impl_) impl_->setMilliseconds(milliseconds);
}
void PairValue::setDate(int16_t month, int16_t day, int16_t year) {
  if (impl_) impl_->setDate(month, day, year);
}
void PairValue::setTime(int16_t hour, int16_t minute, int16_t second, int16_t millisecond) {
  if (impl_) impl_->setTime(hour, minute, second, millisecond);
}
void PairValue::setMonth(int16_t month) {
  if (impl_) impl_->setMonth(month);
}
void PairValue::setDay(int16_t day) {
  if (impl_) impl_->setDayOfMonth(day);
}
void PairValue::setYear(int16_t year) {
  if (impl_) impl_->setYear(year);
}
void PairValue::setHour(int16_t hour) {
  if (impl_) impl_->setHours(hour);
}
void PairValue::setMinute(int16_t minute) {
  if (impl_) impl_->setMinutes(minute);
}
void PairValue::setSecond(int16_t second) {
  if (impl_) impl_->setSeconds(second);
}
void PairValue::setMillisecond(int16_t millisecond) {
  if (impl_) impl_->setMillisecond(millisecond);
}

double PairValue::asReal() const { return impl_ ? impl_->asReal() : 0.0; }
void PairValue::setFromReal(double value) {
  if (impl_) impl_->setFromReal(value);
}
int PairValue::isNormalized() const { return impl_ ? impl_->isValid() : 1; }
void PairValue::normalize() {
  if (impl_) impl_->normalize();
}
int PairValue::equals(const PairValue& other) const {
  if (!impl_ || !other.impl_) return impl_ == other.impl_ ? 1 : 0;
  return impl_->equals(*other.impl_);
}

PairValue* PairValue::plus(PairValue* slot, const PairValue& other) const {
  *slot = *this;
  slot->addAssign(other);
  return slot;
}

PairValue* PairValue::minus(PairValue* slot, const PairValue& other) const {
  *slot = *this;
  slot->subtractAssign(other);
  return slot;
}

PairValue& PairValue::addAssign(const PairValue& other) {
  if (impl_ && other.impl_) impl_->add(*other.impl_);
  return *this;
}

PairValue& PairValue::subtractAssign(const PairValue& other) {
  if (impl_ && other.impl_) impl_->subtract(*other.impl_);
  return *this;
}

Status PairValue::writeFields(Serializer* filer) const { return impl_ ? impl_->writeBinary(filer) : StatusOutOfMemory; }
Status PairValue::readFields(Serializer* filer) { return impl_ ? impl_->readBinary(filer) : StatusOutOfMemory; }

}  // namespace tracery
