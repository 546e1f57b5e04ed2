#pragma once
// The public classes of the table records, one per record class. Each facade's registering
// constructor has the dispatcher make its implementation (model/objects/table_record.h,
// model/objects/block_record.h) and owns it; the plain constructor (callers pass 0) makes none.
// The hooks of the object base forward to the record, and the accessors below forward to the
// implementation's fields after the open check (reading) or the announcement (writing).
#include <cstdint>

#include "api/facade.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {
class TableRecordImpl;
class DimensionVariables;
class OwningPointer;
using ColorValue = OwningPointer;
class BlockRecordImpl;
class BlockRecordIteratorFacade;
class LayerRecordImpl;
class TextStyleRecordImpl;
class FontFileRecordImpl;
class LinetypeRecordImpl;
class ViewRecordBaseImpl;
class ViewRecordImpl;
class CoordinateSystemRecordImpl;
class ViewportConfigRecordImpl;
class AppNameRecordImpl;
class DimensionStyleRecordImpl;
class ViewportEntityRecordImpl;

class TableRecordFacade : public DbObjectFacade {
 public:
  TableRecordFacade();
  explicit TableRecordFacade(int);
  RuntimeClass* isA() const override;
  TableRecordImpl* recordImpl() const;

  // A new copy of the name (module_free); null when unnamed.
  Status getName(char** out) const;
  Status setName(const char* name);
  Status lookupName(char** out) const;
  int isDependent() const;
  int isResolved() const;
  int isReferenced() const;
  ObjectId associatedId() const;
  void setAssociatedId(ObjectId id);

  // A write open moves the table change count (model/objects/table_record.h), block records
  // excepted.
  Status openHook(int mode) override;
  Status closeHook() override;
  Status eraseHook(int flag) override;
};

class BlockRecordFacade : public TableRecordFacade {
 public:
  BlockRecordFacade();
  explicit BlockRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  BlockRecordImpl* impl() const;

  // Appends the entity to the record's entity list (with its new id).
  Status appendEntity(DbObjectFacade* entity);
  Status appendEntity(ObjectId* out, DbObjectFacade* entity);
  // A new iterator over the owned entities (callers pass 1, 1); *out null on failure. Defined
  // with the iterator's facade.
  Status newIterator(BlockRecordIteratorFacade** out, int at_beginning, int skip_erased);
  // The block's base point.
  Point3d* origin(Point3d* out) const;
};

class LayerRecordFacade : public TableRecordFacade {
 public:
  LayerRecordFacade();
  explicit LayerRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  LayerRecordImpl* impl() const;

  // The layer's state flags (0 or 1). A setter needs the record open for write; when it is not,
  // the failure is reported and nothing changes. A layer that is off keeps its colour positive
  // here and is filed with the colour negated.
  int isFrozen() const;
  void setFrozen(int flag);
  int isOff() const;
  void setOff(int flag);
  int isFrozenInNewViewports() const;
  void setFrozenInNewViewports(int flag);
  int isLocked() const;
  void setLocked(int flag);
  // The layer colour (7 for a new record), copied into the slot; the setter takes a copy.
  ColorValue* colour(ColorValue* out) const;
  void setColour(const ColorValue& colour);
  // The layer's linetype record (null until one is set); the setter refuses a record of another
  // database with 35.
  ObjectId* linetypeId(ObjectId* out) const;
  Status setLinetype(ObjectId id);
};

class TextStyleRecordFacade : public TableRecordFacade {
 public:
  TextStyleRecordFacade();
  explicit TextStyleRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  TextStyleRecordImpl* impl() const;
};

class FontFileRecordFacade : public TableRecordFacade {
 public:
  FontFileRecordFacade();
  explicit FontFileRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  FontFileRecordImpl* impl() const;
};

class LinetypeRecordFacade : public TableRecordFacade {
 public:
  LinetypeRecordFacade();
  explicit LinetypeRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  LinetypeRecordImpl* impl() const;
};

class ViewRecordBaseFacade : public TableRecordFacade {
 public:
  ViewRecordBaseFacade();
  explicit ViewRecordBaseFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewRecordBaseImpl* impl() const;
};

class ViewRecordFacade : public ViewRecordBaseFacade {
 public:
  ViewRecordFacade();
  explicit ViewRecordFacade(int flag) : ViewRecordBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewRecordImpl* impl() const;
};

class CoordinateSystemRecordFacade : public TableRecordFacade {
 public:
  CoordinateSystemRecordFacade();
  explicit CoordinateSystemRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  CoordinateSystemRecordImpl* impl() const;
};

class ViewportConfigRecordFacade : public ViewRecordBaseFacade {
 public:
  ViewportConfigRecordFacade();
  explicit ViewportConfigRecordFacade(int flag) : ViewRecordBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewportConfigRecordImpl* impl() const;
};

class AppNameRecordFacade : public TableRecordFacade {
 public:
  AppNameRecordFacade();
  explicit AppNameRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  AppNameRecordImpl* impl() const;
};

// The dimensioning variables of a named style. A getter makes the open check (44 reported, the
// stored value read all the same); a setter announces the change and stores the value: 45 and
// nothing stored when the record is not open for write. No ranges are checked: a signed 8-bit
// variable keeps the low byte of what it is given. Texts are handed out as new interface strings
// (free_interface_string; null for an empty variable, 6 out of memory) and a null text empties
// the variable (24 when longer than its room). Colours are copied both ways: an owned colour
// object is duplicated, never shared with the caller.
class DimensionStyleRecordFacade : public TableRecordFacade {
 public:
  DimensionStyleRecordFacade();
  explicit DimensionStyleRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  DimensionStyleRecordImpl* impl() const;

  int32_t toleranceEnabled() const;
  Status setToleranceEnabled(int32_t value);
  int32_t limitsEnabled() const;
  Status setLimitsEnabled(int32_t value);
  int32_t textInsideHorizontal() const;
  Status setTextInsideHorizontal(int32_t value);
  int32_t textOutsideHorizontal() const;
  Status setTextOutsideHorizontal(int32_t value);
  int32_t suppressFirstExtensionLine() const;
  Status setSuppressFirstExtensionLine(int32_t value);
  int32_t suppressSecondExtensionLine() const;
  Status setSuppressSecondExtensionLine(int32_t value);
  int32_t alternateUnitsEnabled() const;
  Status setAlternateUnitsEnabled(int32_t value);
  int32_t forceLineInside() const;
  Status setForceLineInside(int32_t value);
  int32_t separateArrowBlocks() const;
  Status setSeparateArrowBlocks(int32_t value);
  int32_t forceTextInside() const;
  Status setForceTextInside(int32_t value);
  int32_t suppressOutsideLines() const;
  Status setSuppressOutsideLines(int32_t value);
  int32_t suppressFirstDimensionLine() const;
  Status setSuppressFirstDimensionLine(int32_t value);
  int32_t suppressSecondDimensionLine() const;
  Status setSuppressSecondDimensionLine(int32_t value);
  int32_t userPositionedText() const;
  Status setUserPositionedText(int32_t value);
  int8_t alternateDecimalPlaces() const;
  Status setAlternateDecimalPlaces(int8_t value);
  int8_t zeroSuppression() const;
  Status setZeroSuppression(int8_t value);
  int8_t textJustification() const;
  Status setTextJustification(int8_t value);
  int8_t fitMode() const;
  Status setFitMode(int8_t value);
  int8_t toleranceZeroSuppression() const;
  Status setToleranceZeroSuppression(int8_t value);
  int8_t alternateZeroSuppression() const;
  Status setAlternateZeroSuppression(int8_t value);
  int8_t alternateToleranceZeroSuppression() const;
  Status setAlternateToleranceZeroSuppression(int8_t value);
  int8_t textAboveLine() const;
  Status setTextAboveLine(int8_t value);
  int16_t unitFormat() const;
  Status setUnitFormat(int16_t value);
  int16_t angularUnitFormat() const;
  Status setAngularUnitFormat(int16_t value);
  int16_t decimalPlaces() const;
  Status setDecimalPlaces(int16_t value);
  int16_t toleranceDecimalPlaces() const;
  Status setToleranceDecimalPlaces(int16_t value);
  int16_t alternateUnitFormat() const;
  Status setAlternateUnitFormat(int16_t value);
  int16_t alternateToleranceDecimalPlaces() const;
  Status setAlternateToleranceDecimalPlaces(int16_t value);
  ObjectId* textStyleId(ObjectId* out) const;
  // 35 when the text style record belongs to another database.
  Status setTextStyleId(ObjectId id);
  double overallScale() const;
  Status setOverallScale(double value);
  double arrowSize() const;
  Status setArrowSize(double value);
  double extensionLineOffset() const;
  Status setExtensionLineOffset(double value);
  double baselineIncrement() const;
  Status setBaselineIncrement(double value);
  double extensionLineExtension() const;
  Status setExtensionLineExtension(double value);
  double roundingValue() const;
  Status setRoundingValue(double value);
  double dimensionLineExtension() const;
  Status setDimensionLineExtension(double value);
  double plusTolerance() const;
  Status setPlusTolerance(double value);
  double minusTolerance() const;
  Status setMinusTolerance(double value);
  double textHeight() const;
  Status setTextHeight(double value);
  double centerMarkSize() const;
  Status setCenterMarkSize(double value);
  double tickSize() const;
  Status setTickSize(double value);
  double alternateUnitScale() const;
  Status setAlternateUnitScale(double value);
  double linearScaleFactor() const;
  Status setLinearScaleFactor(double value);
  double textVerticalPosition() const;
  Status setTextVerticalPosition(double value);
  double toleranceTextScale() const;
  Status setToleranceTextScale(double value);
  double textGap() const;
  Status setTextGap(double value);
  int8_t toleranceJustification() const;
  Status setToleranceJustification(int8_t value);
  Status textPostfix(char** out) const;
  Status setTextPostfix(const char* text);
  Status alternateTextPostfix(char** out) const;
  Status setAlternateTextPostfix(const char* text);
  Status arrowBlock(char** out) const;
  Status setArrowBlock(const char* text);
  Status firstArrowBlock(char** out) const;
  Status setFirstArrowBlock(const char* text);
  Status secondArrowBlock(char** out) const;
  Status setSecondArrowBlock(const char* text);
  ColorValue* dimensionLineColour(ColorValue* out) const;
  Status setDimensionLineColour(const ColorValue& colour);
  ColorValue* extensionLineColour(ColorValue* out) const;
  Status setExtensionLineColour(const ColorValue& colour);
  ColorValue* textColour(ColorValue* out) const;
  Status setTextColour(const ColorValue& colour);

 private:
  double realOf(int16_t group) const;
  int32_t integerOf(int16_t group) const;
  Status textOf(int16_t group, char** out) const;
  ColorValue* colourOf(int16_t group, ColorValue* out) const;
  Status storeReal(int16_t group, double value);
  Status storeInteger(int16_t group, int32_t value);
  Status storeText(int16_t group, const char* text);
  Status storeColour(int16_t group, const ColorValue& colour);
  // The variables for reading after the open check; null without an implementation.
  const DimensionVariables* readable() const;
  // The variables after the announcement of a change; null with the failure in *status.
  DimensionVariables* writable(Status* status);
};

class ViewportEntityRecordFacade : public TableRecordFacade {
 public:
  ViewportEntityRecordFacade();
  explicit ViewportEntityRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewportEntityRecordImpl* impl() const;
};

// The creators of the record classes' descriptors are declared in api/facade.h.

}  // namespace tracery
