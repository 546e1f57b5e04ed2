#pragma once
// TaggedTextSerializer: the base of the tagged readers. It delivers the pairs of an object one
// by one to the object's tagged reader, drops comments, notices where an object, a subclass or
// the extended data begins, and meanwhile captures the properties every entity carries (layer,
// colour, linetype, linetype scale, visibility, space, handle, elevation, thickness), so that
// they never reach the entity's own reader. Derived readers supply the pairs through fetchPair,
// from a tagged-value list or from an interchange file, and switch capturing and strict order
// as their passes need. A reader refuses every write with 53.
//
// The status moves from 0 to 41 when the reader stops at a boundary, back to 0 when the
// boundary is accepted (atEndOfObject, atExtendedData, expectSubclassMarker), or to an error
// status that stays: a first error is never replaced by a later one.
//
// fetchPair contract of a derived reader: when pending is set, clear it and answer 1 (the
// current pair is delivered again); otherwise move the next pair of the source into the current
// pair (its value owned by the reader, freed through free_group_value) and answer 1; at the
// end of the source set the current code to 0, set pending, report status 41 and answer 0.
#include <cstdint>

#include "store/handle64.h"
#include "store/typed_values.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

// Message group of the tagged readers.
inline constexpr int kTaggedReaderMessageGroup = 674;

// The size of the reader's message buffer, terminating zero included.
inline constexpr int kTaggedMessageSize = 200;

// Captured values that mean "not given".
inline constexpr int32_t kColourNotGiven = 257;
inline constexpr int32_t kVisibilityNotGiven = -9999;
inline constexpr int16_t kSpaceNotGiven = -9999;

class TaggedTextSerializer : public TaggedSerializer {
 public:
  TaggedTextSerializer();
  ~TaggedTextSerializer() override;

  RuntimeClass* isA() const override;

  // The held status, 0 while the reader is stopped at a boundary (41).
  Status status() const override;
  int isStopped() const { return status_ == StatusTaggedStopped; }
  void clearStatus() { status_ = StatusOk; }
  // Starts a new object: status 0, the captured values as at construction (the pending pair,
  // elevation and thickness stay), capturing and strict order off. Answers 1.
  int resetCapture();

  // Delivers the next pair that is not taken: comments always are, the common properties are
  // while capturing. With strict order the reader stops (41) at a record name (0), a subclass
  // marker (100) and the start of extended data (1001, -3); the record name and the application
  // name stay pending and are delivered again. The out node receives the code and value (a text
  // or chunk stays the reader's, valid until the next pair); its code is -9999 when no pair is
  // delivered.
  Status readPair(TypedValue* out) override;
  // 41 while stopped or the held error; 53 (an assertion) when a pair is pending already.
  Status pushBack() override;
  // 1 when the reader stopped at the next object's record name or at the end of the input (the
  // stop is then cleared and the record name stays pending).
  int atEndOfObject() override;
  // 1 when the reader stopped at the start of extended data (the stop is then cleared).
  int atExtendedData() override;
  // 1 when the reader stopped at the subclass marker with exactly this text (the stop is
  // cleared and the marker consumed). When stopped elsewhere, reports 206; when not stopped
  // (strict order off), answers 0 and leaves the pair to be read again.
  int expectSubclassMarker(const char* marker) override;
  // Formats the message (bounded to the buffer) and records the status, unless an error is
  // held already: a first error stays, a stop (41) gives way. An error other than a stop drops
  // the current pair. Answers the held status.
  Status reportErrorList(Status status, const char* text, va_list args) override;
  // Takes the handle of a 5 or 105 pair; 12 for a text that gives no handle, 52 for another
  // code. Answers status().
  Status acceptHandlePair(const TypedValue* node) override;

  double capturedElevation() const override { return elevation_; }
  double capturedThickness() const override { return thickness_; }
  const char* currentText() const override;

  // The 17 writers refuse: each reports and answers 53.
  TR_TAGGED_WRITER_OVERRIDES

  // The captured space, 0 when it was not given.
  int16_t capturedSpace() const { return space_ == kSpaceNotGiven ? 0 : space_; }
  const char* messageText() const { return message_text_; }

  ObjectId capturedEntityName() const { return entity_name_; }
  const char* capturedRecordName() const { return record_name_; }
  const Handle64& capturedHandle() const { return handle_; }
  const char* capturedLinetypeName() const { return linetype_name_; }
  const char* capturedLayerName() const { return layer_name_; }
  int32_t capturedColour() const { return colour_; }
  int32_t capturedVisibility() const { return visibility_; }
  double capturedLinetypeScale() const { return linetype_scale_; }

  const TypedValue& currentPair() const { return current_pair_; }
  int pending() const { return pending_; }
  void setCapturing(int on) { capturing_ = on; }
  void setStrictOrder(int on) { strict_order_ = on; }
  int capturing() const { return capturing_; }
  int strictOrder() const { return strict_order_; }

 protected:
  // For derived readers' fetchPair: the pair being delivered and its pending flag.
  TypedValue current_pair_;
  int32_t pending_ = 0;

 private:
  // Reports a status with a catalogue message that takes one text argument (or none).
  Status reportMessage(Status status, int message_id, const char* argument);
  // Takes the pair into the captured values when it is one of the common properties; 1 when
  // taken.
  int capture();
  Status refuseWrite(const char* operation);
  void freeCapturedTexts();

  int32_t capturing_ = 0;
  int32_t strict_order_ = 0;
  Status status_ = StatusOk;
  char message_text_[kTaggedMessageSize];
  ObjectId entity_name_;
  char* record_name_ = nullptr;
  Handle64 handle_;
  char* linetype_name_ = nullptr;
  char* layer_name_ = nullptr;
  int32_t colour_ = kColourNotGiven;
  int32_t visibility_ = kVisibilityNotGiven;
  double linetype_scale_ = 0.0;
  int16_t space_ = 0;
  double elevation_ = 0.0;
  double thickness_ = 0.0;
};

}  // namespace tracery
