// The dimensioning variables of DimensionStyleRecordFacade: each accessor names
// its variable by the group code under which the variables record files it.
#include "api/table_record_facade.h"

#include "model/objects/table_record.h"
#include "model/values/colour_value.h"
#include "model/values/dimension_variables.h"
#include "store/interface_strings.h"

namespace tracery {

// Gives a pointer into the record itself, not a copy, so it is good only while the record lives.
// Null means that the facade has no implementation; the getters below turn that into a zero, a
// null id, StatusNullObject or an untouched slot.
const DimensionVariables* DimensionStyleRecordFacade::readable() const {
  DimensionStyleRecordImpl* record = impl();
  if (!record) return nullptr;
  assertOpen();
  return &record->variables;
}

// The way to a mutable set of variables for the store helpers. beginModify has to succeed before
// the pointer is given out, so a record that refuses modification is not written. A null result
// comes with a *status other than StatusOk, which lets the helpers simply return that status.
DimensionVariables* DimensionStyleRecordFacade::writable(Status* status) {
  DimensionStyleRecordImpl* record = impl();
  if (!record) {
    *status = StatusNullObject;
    return nullptr;
  }
  *status = beginModify(1, 1);
  return *status == StatusOk ? &record->variables : nullptr;
}

double DimensionStyleRecordFacade::realOf(int16_t group) const {
  const DimensionVariables* variables = readable();
  // A missing record reads as 0.0, which looks the same as a stored zero; the getter has no other
  // way to signal it.
  return variables ? variables->real(group) : 0.0;
}

int32_t DimensionStyleRecordFacade::integerOf(int16_t group) const {
  const DimensionVariables* variables = readable();
  return variables ? variables->integer(group) : 0;
}

Status DimensionStyleRecordFacade::textOf(int16_t group, char** out) const {
  *out = nullptr;
  const DimensionVariables* variables = readable();
  if (!variables) return StatusNullObject;
  // A group without text is not an error: the result is StatusOk with *out null. StatusNullObject
  // is kept for a missing record, so callers must test both the status and the pointer.
  const char* text = variables->text(group);
  // The caller receives a copy, so changing the variable later does not disturb the text already
  // handed out.
  return text ? duplicate_interface_string(text, out) : StatusOk;
}

ColorValue* DimensionStyleRecordFacade::colourOf(int16_t group, ColorValue* out) const {
  const DimensionVariables* variables = readable();
  // Null both without a record and for a group that has no colour value. In either case *out is
  // left as the caller set it, and the returned pointer is out all the same.
  const ColorValue* stored = variables ? variables->colourValue(group) : nullptr;
  if (stored && stored != out) *out = *stored;
  return out;
}

Status DimensionStyleRecordFacade::storeReal(int16_t group, double value) {
  Status status = StatusOk;
  // Modification begins before the group and value reach setReal, so a value refused there is
  // refused after beginModify has already succeeded. The integer and text helpers below follow the
  // same order.
  DimensionVariables* variables = writable(&status);
  return variables ? variables->setReal(group, value) : status;
}

Status DimensionStyleRecordFacade::storeInteger(int16_t group, int32_t value) {
  Status status = StatusOk;
  DimensionVariables* variables = writable(&status);
  // The value is passed on without a range check here; the status of setInteger is what the public
  // setter returns.
  return variables ? variables->setInteger(group, value) : status;
}

Status DimensionStyleRecordFacade::storeText(int16_t group, const char* text) {
  Status status = StatusOk;
  DimensionVariables* variables = writable(&status);
  return variables ? variables->setText(group, text) : status;
}

Status DimensionStyleRecordFacade::storeColour(int16_t group, const ColorValue& colour) {
  Status status = StatusOk;
  DimensionVariables* variables = writable(&status);
  if (!variables) return status;
  // The mutable colourValue gives the place where the colour is held, so the assignment below
  // changes the record directly. A group without such a place is refused with StatusInvalidInput.
  ColorValue* stored = variables->colourValue(group);
  if (!stored) return StatusInvalidInput;
  // The reference may be to the stored colour itself, in which case there is nothing to copy.
  if (stored != &colour) *stored = colour;
  return StatusOk;
}

ObjectId* DimensionStyleRecordFacade::textStyleId(ObjectId* out) const {
  // Handled outside the group helpers, which deal in reals, integers, texts and colours. Without a
  // record the caller's slot is overwritten with a default ObjectId, unlike colourOf, which leaves
  // its slot alone.
  const DimensionVariables* variables = readable();
  *out = variables ? variables->textStyleId() : ObjectId();
  return out;
}

Status DimensionStyleRecordFacade::setTextStyleId(ObjectId id) {
  // The record's own setter takes the id, so this method does not go through writable and calls no
  // beginModify itself.
  DimensionStyleRecordImpl* record = impl();
  return record ? record->setTextStyleId(id) : StatusNullObject;
}

// The number is the key under which the value is filed, so a getter and its setter must name the
// same one. The 32-bit accessors from here on pass integers through unchanged: a stored 5 reads
// back as 5 and is not reduced to 1.
int32_t DimensionStyleRecordFacade::toleranceEnabled() const { return static_cast<int32_t>(integerOf(71)); }
Status DimensionStyleRecordFacade::setToleranceEnabled(int32_t value) { return storeInteger(71, value); }

int32_t DimensionStyleRecordFacade::limitsEnabled() const { return static_cast<int32_t>(integerOf(72)); }
Status DimensionStyleRecordFacade::setLimitsEnabled(int32_t value) { return storeInteger(72, value); }

int32_t DimensionStyleRecordFacade::textInsideHorizontal() const { return static_cast<int32_t>(integerOf(73)); }
Status DimensionStyleRecordFacade::setTextInsideHorizontal(int32_t value) { return storeInteger(73, value); }

int32_t DimensionStyleRecordFacade::textOutsideHorizontal() const { return static_cast<int32_t>(integerOf(74)); }
Status DimensionStyleRecordFacade::setTextOutsideHorizontal(int32_t value) { return storeInteger(74, value); }

int32_t DimensionStyleRecordFacade::suppressFirstExtensionLine() const { return static_cast<int32_t>(integerOf(75)); }
Status DimensionStyleRecordFacade::setSuppressFirstExtensionLine(int32_t value) { return storeInteger(75, value); }

int32_t DimensionStyleRecordFacade::suppressSecondExtensionLine() const { return static_cast<int32_t>(integerOf(76)); }
Status DimensionStyleRecordFacade::setSuppressSecondExtensionLine(int32_t value) { return storeInteger(76, value); }

// The 32-bit values do not occupy an unbroken run of groups: 77, 78 and 171 belong to byte-sized
// accessors further down, so this run goes from 76 to 170 and then to 172.
int32_t DimensionStyleRecordFacade::alternateUnitsEnabled() const { return static_cast<int32_t>(integerOf(170)); }
Status DimensionStyleRecordFacade::setAlternateUnitsEnabled(int32_t value) { return storeInteger(170, value); }

int32_t DimensionStyleRecordFacade::forceLineInside() const { return static_cast<int32_t>(integerOf(172)); }
Status DimensionStyleRecordFacade::setForceLineInside(int32_t value) { return storeInteger(172, value); }

// This value is independent of the block names in groups 5, 6 and 7: setting it does not touch
// them, and setting them does not change it.
int32_t DimensionStyleRecordFacade::separateArrowBlocks() const { return static_cast<int32_t>(integerOf(173)); }
Status DimensionStyleRecordFacade::setSeparateArrowBlocks(int32_t value) { return storeInteger(173, value); }

int32_t DimensionStyleRecordFacade::forceTextInside() const { return static_cast<int32_t>(integerOf(174)); }
Status DimensionStyleRecordFacade::setForceTextInside(int32_t value) { return storeInteger(174, value); }

int32_t DimensionStyleRecordFacade::suppressOutsideLines() const { return static_cast<int32_t>(integerOf(175)); }
Status DimensionStyleRecordFacade::setSuppressOutsideLines(int32_t value) { return storeInteger(175, value); }

// Groups 281 and 282 are 32-bit values, but their neighbours 280 and 283 are read and written as
// bytes, so the accessor's type cannot be told from the number.
int32_t DimensionStyleRecordFacade::suppressFirstDimensionLine() const { return static_cast<int32_t>(integerOf(281)); }
Status DimensionStyleRecordFacade::setSuppressFirstDimensionLine(int32_t value) { return storeInteger(281, value); }

int32_t DimensionStyleRecordFacade::suppressSecondDimensionLine() const { return static_cast<int32_t>(integerOf(282)); }
Status DimensionStyleRecordFacade::setSuppressSecondDimensionLine(int32_t value) { return storeInteger(282, value); }

int32_t DimensionStyleRecordFacade::userPositionedText() const { return static_cast<int32_t>(integerOf(288)); }
Status DimensionStyleRecordFacade::setUserPositionedText(int32_t value) { return storeInteger(288, value); }

int8_t DimensionStyleRecordFacade::alternateDecimalPlaces() const {
  // Only the low 8 bits survive, and they are then read as signed: a stored 255 comes back as -1,
  // and a stored 300 as 44.
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(171)));
}
Status DimensionStyleRecordFacade::setAlternateDecimalPlaces(int8_t value) {
  // Going through uint8_t keeps the stored integer within 0 to 255. For example, -1 is filed as
  // 255; without that cast it would widen to a 32-bit -1. The getter above undoes this, so the
  // caller reads -1 again. The other int8_t accessors use the same pair of casts.
  return storeInteger(171, static_cast<uint8_t>(value));
}

int8_t DimensionStyleRecordFacade::zeroSuppression() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(78)));
}
Status DimensionStyleRecordFacade::setZeroSuppression(int8_t value) {
  return storeInteger(78, static_cast<uint8_t>(value));
}

int8_t DimensionStyleRecordFacade::textJustification() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(280)));
}
Status DimensionStyleRecordFacade::setTextJustification(int8_t value) {
  return storeInteger(280, static_cast<uint8_t>(value));
}

int8_t DimensionStyleRecordFacade::fitMode() const { return static_cast<int8_t>(static_cast<uint8_t>(integerOf(287))); }
Status DimensionStyleRecordFacade::setFitMode(int8_t value) { return storeInteger(287, static_cast<uint8_t>(value)); }

// The zero suppression settings are four separate variables: 78 for the main one, 284 here, and
// 285 and 286 for the two alternate ones. Setting one leaves the others as they are.
int8_t DimensionStyleRecordFacade::toleranceZeroSuppression() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(284)));
}
Status DimensionStyleRecordFacade::setToleranceZeroSuppression(int8_t value) {
  return storeInteger(284, static_cast<uint8_t>(value));
}

int8_t DimensionStyleRecordFacade::alternateZeroSuppression() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(285)));
}
Status DimensionStyleRecordFacade::setAlternateZeroSuppression(int8_t value) {
  return storeInteger(285, static_cast<uint8_t>(value));
}

int8_t DimensionStyleRecordFacade::alternateToleranceZeroSuppression() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(286)));
}
Status DimensionStyleRecordFacade::setAlternateToleranceZeroSuppression(int8_t value) {
  return storeInteger(286, static_cast<uint8_t>(value));
}

// Group 77 is a byte here although 71 to 76 are 32-bit values, so a negative value is filed in its
// unsigned form, as with the accessors above.
int8_t DimensionStyleRecordFacade::textAboveLine() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(77)));
}
Status DimensionStyleRecordFacade::setTextAboveLine(int8_t value) {
  return storeInteger(77, static_cast<uint8_t>(value));
}

// The 16-bit accessors have no unsigned step, so the sign is kept in the stored integer: -1 is
// filed as -1. On reading, a stored number outside the 16-bit range is cut down; 40000 would come
// back as -25536.
int16_t DimensionStyleRecordFacade::unitFormat() const { return static_cast<int16_t>(integerOf(270)); }
Status DimensionStyleRecordFacade::setUnitFormat(int16_t value) { return storeInteger(270, value); }

// Filed under 275, after the decimal place and alternate unit groups 271 to 274, so it does not
// sit next to unitFormat at 270.
int16_t DimensionStyleRecordFacade::angularUnitFormat() const { return static_cast<int16_t>(integerOf(275)); }
Status DimensionStyleRecordFacade::setAngularUnitFormat(int16_t value) { return storeInteger(275, value); }

int16_t DimensionStyleRecordFacade::decimalPlaces() const { return static_cast<int16_t>(integerOf(271)); }
Status DimensionStyleRecordFacade::setDecimalPlaces(int16_t value) { return storeInteger(271, value); }

int16_t DimensionStyleRecordFacade::toleranceDecimalPlaces() const { return static_cast<int16_t>(integerOf(272)); }
Status DimensionStyleRecordFacade::setToleranceDecimalPlaces(int16_t value) { return storeInteger(272, value); }

int16_t DimensionStyleRecordFacade::alternateUnitFormat() const { return static_cast<int16_t>(integerOf(273)); }
Status DimensionStyleRecordFacade::setAlternateUnitFormat(int16_t value) { return storeInteger(273, value); }

// Group 274 holds a 16-bit value, while alternateDecimalPlaces at 171 is a byte; the two cannot
// share a conversion.
int16_t DimensionStyleRecordFacade::alternateToleranceDecimalPlaces() const {
  return static_cast<int16_t>(integerOf(274));
}
Status DimensionStyleRecordFacade::setAlternateToleranceDecimalPlaces(int16_t value) {
  return storeInteger(274, value);
}

// The real accessors hand doubles through with no check here; setReal decides what is accepted. A
// missing record gives 0.0 even for a scale, so code that divides by the result has to allow for
// zero.
double DimensionStyleRecordFacade::overallScale() const { return realOf(40); }
Status DimensionStyleRecordFacade::setOverallScale(double value) { return storeReal(40, value); }

double DimensionStyleRecordFacade::arrowSize() const { return realOf(41); }
Status DimensionStyleRecordFacade::setArrowSize(double value) { return storeReal(41, value); }

double DimensionStyleRecordFacade::extensionLineOffset() const { return realOf(42); }
Status DimensionStyleRecordFacade::setExtensionLineOffset(double value) { return storeReal(42, value); }

double DimensionStyleRecordFacade::baselineIncrement() const { return realOf(43); }
Status DimensionStyleRecordFacade::setBaselineIncrement(double value) { return storeReal(43, value); }

double DimensionStyleRecordFacade::extensionLineExtension() const { return realOf(44); }
Status DimensionStyleRecordFacade::setExtensionLineExtension(double value) { return storeReal(44, value); }

double DimensionStyleRecordFacade::roundingValue() const { return realOf(45); }
Status DimensionStyleRecordFacade::setRoundingValue(double value) { return storeReal(45, value); }

double DimensionStyleRecordFacade::dimensionLineExtension() const { return realOf(46); }
Status DimensionStyleRecordFacade::setDimensionLineExtension(double value) { return storeReal(46, value); }

// The two tolerances are filed apart, in 47 and 48, and each keeps the sign it is given: setting
// one neither negates nor updates the other.
double DimensionStyleRecordFacade::plusTolerance() const { return realOf(47); }
Status DimensionStyleRecordFacade::setPlusTolerance(double value) { return storeReal(47, value); }

double DimensionStyleRecordFacade::minusTolerance() const { return realOf(48); }
Status DimensionStyleRecordFacade::setMinusTolerance(double value) { return storeReal(48, value); }

// The reals continue at 140 after 48 and run to 147; the numbers between belong to other uses,
// such as the integer groups 71 to 78.
double DimensionStyleRecordFacade::textHeight() const { return realOf(140); }
Status DimensionStyleRecordFacade::setTextHeight(double value) { return storeReal(140, value); }

double DimensionStyleRecordFacade::centerMarkSize() const { return realOf(141); }
Status DimensionStyleRecordFacade::setCenterMarkSize(double value) { return storeReal(141, value); }

double DimensionStyleRecordFacade::tickSize() const { return realOf(142); }
Status DimensionStyleRecordFacade::setTickSize(double value) { return storeReal(142, value); }

double DimensionStyleRecordFacade::alternateUnitScale() const { return realOf(143); }
Status DimensionStyleRecordFacade::setAlternateUnitScale(double value) { return storeReal(143, value); }

// Returned as stored: it is not combined with overallScale, and neither getter takes the other
// into account.
double DimensionStyleRecordFacade::linearScaleFactor() const { return realOf(144); }
Status DimensionStyleRecordFacade::setLinearScaleFactor(double value) { return storeReal(144, value); }

double DimensionStyleRecordFacade::textVerticalPosition() const { return realOf(145); }
Status DimensionStyleRecordFacade::setTextVerticalPosition(double value) { return storeReal(145, value); }

double DimensionStyleRecordFacade::toleranceTextScale() const { return realOf(146); }
Status DimensionStyleRecordFacade::setToleranceTextScale(double value) { return storeReal(146, value); }

double DimensionStyleRecordFacade::textGap() const { return realOf(147); }
Status DimensionStyleRecordFacade::setTextGap(double value) { return storeReal(147, value); }

// A byte like the earlier int8_t values, with the same trip through uint8_t in both directions.
int8_t DimensionStyleRecordFacade::toleranceJustification() const {
  return static_cast<int8_t>(static_cast<uint8_t>(integerOf(283)));
}
Status DimensionStyleRecordFacade::setToleranceJustification(int8_t value) {
  return storeInteger(283, static_cast<uint8_t>(value));
}

// The text getters hand out a copy, or StatusOk with a null pointer when the group has no text.
// The setters pass the caller's pointer on as it is, a null one included, and leave its meaning to
// setText.
Status DimensionStyleRecordFacade::textPostfix(char** out) const { return textOf(3, out); }
Status DimensionStyleRecordFacade::setTextPostfix(const char* text) { return storeText(3, text); }

Status DimensionStyleRecordFacade::alternateTextPostfix(char** out) const { return textOf(4, out); }
Status DimensionStyleRecordFacade::setAlternateTextPostfix(const char* text) { return storeText(4, text); }

// The arrow blocks are kept as texts in groups 5, 6 and 7, and no block is looked up here. The
// three are independent: an empty first or second name is not replaced by the one in group 5.
Status DimensionStyleRecordFacade::arrowBlock(char** out) const { return textOf(5, out); }
Status DimensionStyleRecordFacade::setArrowBlock(const char* text) { return storeText(5, text); }

Status DimensionStyleRecordFacade::firstArrowBlock(char** out) const { return textOf(6, out); }
Status DimensionStyleRecordFacade::setFirstArrowBlock(const char* text) { return storeText(6, text); }

Status DimensionStyleRecordFacade::secondArrowBlock(char** out) const { return textOf(7, out); }
Status DimensionStyleRecordFacade::setSecondArrowBlock(const char* text) { return storeText(7, text); }

// The colour getters give no status. A caller that needs to know whether a colour was found has to
// put a recognisable value in *out beforehand, because without one the slot is not changed.
ColorValue* DimensionStyleRecordFacade::dimensionLineColour(ColorValue* out) const { return colourOf(176, out); }
Status DimensionStyleRecordFacade::setDimensionLineColour(const ColorValue& colour) { return storeColour(176, colour); }

ColorValue* DimensionStyleRecordFacade::extensionLineColour(ColorValue* out) const { return colourOf(177, out); }
Status DimensionStyleRecordFacade::setExtensionLineColour(const ColorValue& colour) { return storeColour(177, colour); }

ColorValue* DimensionStyleRecordFacade::textColour(ColorValue* out) const { return colourOf(178, out); }
// The value is copied into the record by assignment, so the caller's colour object need not
// outlive the call.
Status DimensionStyleRecordFacade::setTextColour(const ColorValue& colour) { return storeColour(178, colour); }
}  // namespace tracery
