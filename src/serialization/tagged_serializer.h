#pragma once
// TaggedSerializer: the interface through which persistent objects file themselves as
// group-coded values. Every value travels with the 16-bit group code that names it: an object's
// tagged writer makes one typed write per field with its code; an object's tagged reader asks
// for pairs one after another and stops at the boundaries the codes mark (a subclass marker,
// the next object's record name, the start of extended data). The interchange files, the
// exchange with the command core's tagged-value lists and the tagged forms of the object
// database all go through implementations of it.
//
// The base gives every operation a default: what an implementation does not support reports a
// fixed diagnostic through check_call_result and answers 0 (or nothing). writeItem writes one
// typed value node through the writer that its code's value type selects.
#include <cstdarg>
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"
#include "serialization/serializer.h"

namespace tracery {

class Handle64;
struct TypedValue;

// Statuses of the tagged filers.
inline constexpr Status StatusTaggedBadHandle = 12;      // a handle text that gives no handle
inline constexpr Status StatusTaggedStopped = 41;        // a reader stopped at a boundary
inline constexpr Status StatusTaggedInvalid = 52;        // invalid group-coded input
inline constexpr Status StatusTaggedWriteRefused = 53;   // a write on a reader
inline constexpr Status StatusTaggedUnreported = 150;    // an error report the filer cannot keep
inline constexpr Status StatusTaggedNoSubclass = 206;    // subclass marker missing or different

// The precision argument of the real-valued writers that asks for the writer's default.
inline constexpr int kDefaultPrecision = -1;

// The real that the base's captured-value accessors answer.
inline constexpr double kUncapturedReal = 0.0;

// The seventeen typed writers of the class below, declared as overrides by a serializer that
// gives its own (in their order there).
#define TR_TAGGED_WRITER_OVERRIDES                                                 \
  Status writeId(int16_t code, const ObjectId* id) override;                       \
  Status writeInt8(int16_t code, int8_t value) override;                           \
  Status writeText(int16_t code, const char* text) override;                       \
  Status writeBytes(int16_t code, const ByteBlock* chunk) override;                \
  Status writeHandle(int16_t code, const Handle64* handle) override;               \
  Status writeInt32(int16_t code, int32_t value) override;                         \
  Status writeInt16(int16_t code, int16_t value) override;                         \
  Status writeUint32(int16_t code, uint32_t value) override;                       \
  Status writeUint16(int16_t code, uint16_t value) override;                       \
  Status writeUint8(int16_t code, uint8_t value) override;                         \
  Status writeBool(int16_t code, int value) override;                              \
  Status writeReal(int16_t code, double value, int precision) override;            \
  Status writePoint2d(int16_t code, const double* xy, int precision) override;     \
  Status writePoint3d(int16_t code, const double* xyz, int precision) override;    \
  Status writeVector2d(int16_t code, const double* xy, int precision) override;    \
  Status writeVector3d(int16_t code, const double* xyz, int precision) override;   \
  Status writeScale3d(int16_t code, const double* xyz, int precision) override;

// Which applications' extended data an object's tagged writer writes: the records of the
// application-name table whose positions have their bit set (byte position / 8, bit position
// % 8). A position the bits do not cover is not selected. A writer given no filter (null)
// writes every application's.
struct ApplicationFilter {
  const uint8_t* bits = nullptr;
  int positions = 0;  // the positions the bits cover
  int selects(int position) const {
    return bits && position >= 0 && position < positions && (bits[position / 8] & (1u << (position % 8))) ? 1 : 0;
  }
};

class TaggedSerializer : public RuntimeObject {
 public:
  // Makes the filing context; null when it cannot be had, as for Serializer.
  TaggedSerializer();
  ~TaggedSerializer() override;

  // The reader's or writer's status.
  virtual Status status() const;
  // The status at the end of a reading pass; the base answers status().
  virtual Status finalStatus() const;
  // Records status 52 with a message formatted from the text (printf syntax).
  virtual Status reportError(const char* text, ...) __attribute__((format(printf, 2, 3)));
  // Records the given status with a formatted message.
  virtual Status reportError(Status status, const char* text, ...) __attribute__((format(printf, 3, 4)));
  virtual int kind() const;
  // Delivers the next pair into *out (may be null): 0 when a pair was delivered.
  virtual Status readPair(TypedValue* out);

  // Writes a node through the writer of its code's value type; a code without a value type is
  // reported and writes nothing (0).
  virtual Status writeItem(const TypedValue* node);
  // An object reference; the code (the ranges 330..369, or -2) tells the reference kind.
  virtual Status writeId(int16_t code, const ObjectId* id);
  virtual Status writeInt8(int16_t code, int8_t value);
  // Texts, the subclass marker among them (code 100 with the class's marker text).
  virtual Status writeText(int16_t code, const char* text);
  virtual Status writeBytes(int16_t code, const ByteBlock* chunk);
  virtual Status writeHandle(int16_t code, const Handle64* handle);
  virtual Status writeInt32(int16_t code, int32_t value);
  virtual Status writeInt16(int16_t code, int16_t value);
  virtual Status writeUint32(int16_t code, uint32_t value);
  virtual Status writeUint16(int16_t code, uint16_t value);
  virtual Status writeUint8(int16_t code, uint8_t value);
  virtual Status writeBool(int16_t code, int value);
  // Precision kDefaultPrecision asks for the writer's default.
  virtual Status writeReal(int16_t code, double value, int precision);
  virtual Status writePoint2d(int16_t code, const double* xy, int precision);
  virtual Status writePoint3d(int16_t code, const double* xyz, int precision);
  virtual Status writeVector2d(int16_t code, const double* xy, int precision);
  virtual Status writeVector3d(int16_t code, const double* xyz, int precision);
  virtual Status writeScale3d(int16_t code, const double* xyz, int precision);

  // 0: writers leave out values that equal their defaults; non-zero: they write them too.
  virtual int fileEveryValue() const;
  // The pair last delivered is delivered again by the next readPair.
  virtual Status pushBack();
  // 1 when the next pair is the subclass marker with the given text.
  virtual int expectSubclassMarker(const char* marker);
  // The formatting report that both reportError forms call; the base reports and answers 150.
  virtual Status reportErrorList(Status status, const char* text, va_list args);
  // Supplied by a reader: moves the next raw pair into the current pair (1), or 0 at the end.
  virtual int fetchPair();

  // The entity properties a reader captured; the base reports and answers kUncapturedReal.
  virtual double capturedElevation() const;
  virtual double capturedThickness() const;
  // Boundaries of a reader: 1 when the object's pairs are used up (the next object's record
  // name, or the end), 1 when its extended data begins.
  virtual int atEndOfObject();
  virtual int atExtendedData();
  // Takes the handle of a 5 or 105 pair as the handle of the object being read.
  virtual Status acceptHandlePair(const TypedValue* node);
  // The text of the current pair (null when it carries none).
  virtual const char* currentText() const;
  // 1 while an object is being read.
  virtual int readingObject() const;
  // A writer that walks one database's entities may know the database's sheet-space block
  // (1 and the id) so that each entity it writes need not look it up; the base answers 0.
  virtual int knownSheetSpaceBlock(ObjectId* out) const {
    (void)out;
    return 0;
  }
  // Such a writer may also keep the name of a table record its objects name (their layer), so
  // that the record is opened once: the kept name of the id, or null; keepRecordName keeps one.
  virtual const char* keptRecordName(ObjectId id) const {
    (void)id;
    return nullptr;
  }
  virtual void keepRecordName(ObjectId id, const char* name) {
    (void)id;
    (void)name;
  }

  SerializerContext* filingContext() const { return context_; }
  // The classWord of the filing context (0 without one).
  int32_t contextWord() const { return context_ ? context_->classWord : 0; }

 protected:
  // Reports an operation the serializer does not support.
  static void reportUnsupported(const char* operation);

 private:
  SerializerContext* context_;
};

// A tagged serializer with a second filing context, made after the base and deleted before
// it; its contextWord reads that context. The object database derives its tagged writer from
// it.
class ContextTaggedSerializer : public TaggedSerializer {
 public:
  ContextTaggedSerializer();
  ~ContextTaggedSerializer() override;

  SerializerContext* secondContext() const { return second_context_; }
  int32_t contextWord() const { return second_context_ ? second_context_->classWord : 0; }

 private:
  SerializerContext* second_context_;
};

}  // namespace tracery
