#pragma once
// The colour value of the programming interface and the data objects it may own.
//
// CustomObjectBase is the base of small data objects that another object owns and files inline
// (the colour object, add-on data). Its plain filing entries check that every field filer calls
// its base class's field filer exactly once: the entry clears the two marker bits of the
// serializer's filing context, the base filer asserts that neither is set and sets the first,
// and the entry asserts afterwards that the first is set, then gives the bits back as they were
// for the object whose fields it is filed among. The assertions report; filing goes on.
//
// OwningPointer is the colour value of an entity or a layer: one value word,
// either an inline colour number n stored as 2n + 1 (bit 0 set; 0 by block, 256 by layer,
// 1..255 a colour) or a pointer to an owned colour object (bit 0 clear) for a colour that needs
// more than a number. A copy of a value owns its own duplicate of the object.
#include <cstdint>

#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class Serializer;
class TaggedSerializer;

// Highest colour number a value or a colour object takes (256 by layer).
inline constexpr int16_t kMaxColourIndex = 256;
// The 16-bit binary form's marker: the owned colour object's fields follow.
inline constexpr int16_t kOwnedColourMarker = 265;
// Group code of a colour number in the tagged form.
inline constexpr int16_t kColourGroupCode = 62;

// Fixed name texts of the colour value and the colour object.
extern const char* const kInlineColourTypeName;
extern const char* const kInlineColourTypeName2;
extern const char* const kColourObjectTypeName;
extern const char* const kColourObjectTypeName2;

class CustomObjectBase : public RuntimeObject {
 public:
  // The binary form: the marker bits cleared, the virtual field filer, then the check that it
  // reached the base filer. The serializer's status.
  Status readBinary(Serializer* filer);
  Status writeBinary(Serializer* filer);
  // The raw form's entries file nothing and answer 1.
  Status readRaw(Serializer* filer);
  Status writeRaw(Serializer* filer);

  // The base field filers: the once-only check (marker bit 1 set here); the serializer's status.
  virtual Status readBinaryFields(Serializer* filer);
  virtual Status writeBinaryFields(Serializer* filer);
  // The base tagged filers file nothing and answer 1; derived filers call them first and go on
  // whatever they answer.
  virtual Status readTaggedFields(TaggedSerializer* filer);
  virtual Status writeTaggedFields(TaggedSerializer* filer);
  virtual RuntimeClass* classDescriptor() const { return isA(); }
  // The two name texts: a copy of the interface string heap in *out (0, or 6 out of memory).
  // The base gives empty texts.
  virtual Status typeName(char** out) const;
  virtual Status typeName2(char** out) const;
  // Takes the other object's second name (its status is returned when not 0), then the
  // take-over step.
  Status copyFrom(const CustomObjectBase* other);
  // The take-over step of copyFrom; the base takes nothing and answers 0.
  virtual Status takeOver(const CustomObjectBase* other);
  // Passes the word to the one-word operation that follows the take-over step.
  Status forwardWord(intptr_t word) { return wordOperation(word); }
  virtual Status wordOperation(intptr_t word);
  virtual Status queryZero(intptr_t word);
};

// The data object that holds a colour number beyond what an inline value carries, with a
// reference count. A value that owns one holds one reference; when its last reference is
// dropped by a value, the value frees it.
class ColourObject : public CustomObjectBase {
 public:
  // Reference count 1 (the maker's), colour 0.
  ColourObject() = default;
  explicit ColourObject(int16_t colour) : colour_(colour) {}

  // Copies the count and the colour number of another colour object; another class: nothing.
  Status takeOver(const CustomObjectBase* other) override;
  Status typeName(char** out) const override;
  Status typeName2(char** out) const override;
  int16_t colourIndex() const { return colour_; }
  // 151 above kMaxColourIndex (nothing changes), else 0.
  Status setColourIndex(int16_t colour);
  // One more reference; the object itself.
  ColourObject* addReference() {
    ++references_;
    return this;
  }
  void dropReference() { --references_; }
  int16_t references() const { return references_; }
  // A new object of the same colour with its own count of 1; null when out of memory.
  ColourObject* duplicate() const;

  // The base filer first, then the colour number (16-bit).
  Status readBinaryFields(Serializer* filer) override;
  Status writeBinaryFields(Serializer* filer) override;
  // The base filer first, then one pair of group 62 (another code: 50).
  Status readTaggedFields(TaggedSerializer* filer) override;
  Status writeTaggedFields(TaggedSerializer* filer) override;
  // The colour number alone.
  Status readRawFields(Serializer* filer);
  Status writeRawFields(Serializer* filer);
  Status wordOperation(intptr_t word) override;

 private:
  int16_t references_ = 1;
  int16_t colour_ = 0;
};

class OwningPointer : public RuntimeObject {
 public:
  // Inline colour 0.
  OwningPointer() = default;
  // A duplicate of the other's object, or its inline word.
  OwningPointer(const OwningPointer& other);
  // Releases an owned object.
  ~OwningPointer() override;
  OwningPointer& operator=(const OwningPointer& other) {
    assign(other, nullptr);
    return *this;
  }

  // Releases the own object, then takes a duplicate of the other's object or its inline word.
  // A copy of the result goes to *slot when given; returns slot (this without one).
  OwningPointer* assign(const OwningPointer& other, OwningPointer* slot);
  // The copy constructor's work on a value that exists: the same as assign without a slot.
  void copyConstruct(const OwningPointer& other) { assign(other, nullptr); }

  int holdsObject() const { return (word_ & 1u) == 0 ? 1 : 0; }
  ColourObject* ownedObject() const { return holdsObject() ? reinterpret_cast<ColourObject*>(word_) : nullptr; }
  // New texts of the interface string heap (null when out of memory): the owned object's names,
  // else the fixed texts of an inline colour.
  char* typeName() const;
  char* typeName2() const;
  // The owned object's colour number, else the inline n.
  int16_t colourIndex() const;
  // 151 above 256 (nothing changes); else stored in the owned object (which may refuse it) or
  // inline as 2n + 1.
  Status setColourIndex(int16_t colour);
  // Releases an owned object and stores the word as it is: an odd word is an inline colour, an
  // even non-zero word a colour object whose reference passes to this value (no duplicate).
  void setRawWord(uintptr_t word);
  uintptr_t rawWord() const { return word_; }

  // The 16-bit colour number, or the marker 265 followed by the owned object's fields. A marker
  // read into a value without an object makes one (6 when out of memory).
  Status readBinary(Serializer* filer);
  Status writeBinary(Serializer* filer);
  // The second binary form: an owned object's raw entry (which files nothing: 1), an inline
  // value as its 32-bit value word. A word read that is not an inline colour is refused with 3
  // and the value stays as it was.
  Status readRaw(Serializer* filer);
  Status writeRaw(Serializer* filer);

 private:
  // Drops the owned object's reference (freeing it at the last one); the value becomes colour 0.
  void release();

  uintptr_t word_ = 1;
};

// The name the programming interface gives the colour value.
using ColorValue = OwningPointer;

}  // namespace tracery
