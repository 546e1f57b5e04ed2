/*
 * Files and copies colours that are either a number packed into one word or a counted heap object.
 * The value class reads a 16-bit number first and hands over to the object only when that number
 * is the marker. The object's plain filing then runs through the base entry, which calls the
 * virtual field filer between clearing and restoring two bits in the filer's shared context. Range
 * refusals leave the earlier colour in place.
 */
#include "model/values/colour_value.h"

#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

const char* const kInlineColourTypeName = "Colour number";
const char* const kInlineColourTypeName2 = "Indexed";
const char* const kColourObjectTypeName = "Colour object";
const char* const kColourObjectTypeName2 = "Colour";

namespace {

// The tagged form's status for a pair of the wrong code.
constexpr Status kStatusBadTaggedData = 50;

// Null without a filer or without a filing context; the marker helpers then do nothing, so the
// once-only check is simply skipped.
uint32_t* context_flags(Serializer* filer) {
  FilingContext* context = filer ? filer->filingContext() : nullptr;
  return context ? &context->flags : nullptr;
}

// The once-only check of a base field filer.
void mark_base_filed(Serializer* filer) {
  uint32_t* flags = context_flags(filer);
  if (!flags) return;
  TR_ASSERT((*flags & kFilingHeaderBusy) == 0);
  TR_ASSERT((*flags & kFilingHeaderFiled) == 0);
  *flags |= kFilingHeaderFiled;
}

constexpr uint32_t kMarkBits = kFilingHeaderFiled | kFilingHeaderBusy;

// Clears the marker bits; the bits as they were, for restore_marks.
uint32_t clear_marks(Serializer* filer) {
  uint32_t* flags = context_flags(filer);
  if (!flags) return 0;
  const uint32_t saved = *flags & kMarkBits;
  *flags &= ~kMarkBits;
  return saved;
}

// Checks that the field filer reached the base filer, then gives the marker bits back to the
// object whose fields this object is filed among.
void check_and_restore_marks(Serializer* filer, uint32_t saved) {
  uint32_t* flags = context_flags(filer);
  if (!flags) return;
  TR_ASSERT((*flags & kFilingHeaderFiled) != 0);
  *flags = (*flags & ~kMarkBits) | saved;
}

// The cast through uint16_t stops a negative number from spreading its sign over the whole word.
// Colour 256 gives 513; -1 gives 131071, which colourIndex() turns back into -1.
uintptr_t inline_word(int16_t colour) { return (static_cast<uintptr_t>(static_cast<uint16_t>(colour)) << 1) | 1u; }

}  // namespace

// ---- CustomObjectBase ---------------------------------------------------------------------

Status CustomObjectBase::readBinary(Serializer* filer) {
  // An enclosing object may already have set the filed bit for its own fields. Without clearing it
  // here, the base filer of this nested object would assert although it was reached only once.
  const uint32_t saved = clear_marks(filer);
  readBinaryFields(filer);
  check_and_restore_marks(filer, saved);
  return filer->status();
}

Status CustomObjectBase::writeBinary(Serializer* filer) {
  const uint32_t saved = clear_marks(filer);
  writeBinaryFields(filer);
  check_and_restore_marks(filer, saved);
  return filer->status();
}

Status CustomObjectBase::readRaw(Serializer*) { return StatusNotImplemented; }
Status CustomObjectBase::writeRaw(Serializer*) { return StatusNotImplemented; }

Status CustomObjectBase::readBinaryFields(Serializer* filer) {
  mark_base_filed(filer);
  return filer->status();
}

Status CustomObjectBase::writeBinaryFields(Serializer* filer) {
  mark_base_filed(filer);
  return filer->status();
}

Status CustomObjectBase::readTaggedFields(TaggedSerializer*) { return StatusNotImplemented; }
Status CustomObjectBase::writeTaggedFields(TaggedSerializer*) { return StatusNotImplemented; }

Status CustomObjectBase::typeName(char** out) const { return duplicate_interface_string("", out); }
Status CustomObjectBase::typeName2(char** out) const { return duplicate_interface_string("", out); }

Status CustomObjectBase::copyFrom(const CustomObjectBase* other) {
  if (!other) return StatusNullObject;
  char* name = nullptr;
  // The text is thrown away and only the status of making it counts: a failure ends the copy
  // before takeOver() changes anything. It is freed ahead of the test so that both paths free it.
  const Status status = other->typeName2(&name);
  free_interface_string(&name);
  if (status != StatusOk) return status;
  return takeOver(other);
}

Status CustomObjectBase::takeOver(const CustomObjectBase*) { return StatusOk; }
Status CustomObjectBase::wordOperation(intptr_t) { return StatusNotImplemented; }
Status CustomObjectBase::queryZero(intptr_t) { return StatusOk; }

// ---- ColourObject -------------------------------------------------------------------------

Status ColourObject::takeOver(const CustomObjectBase* other) {
  if (const auto* colour = dynamic_cast<const ColourObject*>(other)) {
    references_ = colour->references_;
    colour_ = colour->colour_;
  }
  return StatusOk;
}

Status ColourObject::typeName(char** out) const { return duplicate_interface_string(kColourObjectTypeName, out); }
Status ColourObject::typeName2(char** out) const { return duplicate_interface_string(kColourObjectTypeName2, out); }

Status ColourObject::setColourIndex(int16_t colour) {
  if (colour > kMaxColourIndex) return StatusOutOfRange151;
  colour_ = colour;
  return StatusOk;
}

// Goes through the constructor, so the new object starts with a count of 1, whereas takeOver()
// copies the source's count along with the colour.
ColourObject* ColourObject::duplicate() const { return new_runtime_object<ColourObject>(colour_); }

Status ColourObject::readBinaryFields(Serializer* filer) {
  CustomObjectBase::readBinaryFields(filer);
  int16_t colour = 0;
  if (filer->readInt16(&colour) != StatusOk) return filer->status();
  // CustomObjectBase::readBinary drops this method's result and answers with the filer's status,
  // so a refusal has to be put on the filer to reach the caller.
  if (colour > kMaxColourIndex) return filer->setStatus(StatusOutOfRange151);
  colour_ = colour;
  return StatusOk;
}

Status ColourObject::writeBinaryFields(Serializer* filer) {
  CustomObjectBase::writeBinaryFields(filer);
  filer->writeInt16(colour_);
  return filer->status();
}

Status ColourObject::readTaggedFields(TaggedSerializer* filer) {
  CustomObjectBase::readTaggedFields(filer);
  TypedValue pair{};
  const Status read = filer->readPair(&pair);
  if (read != StatusOk) return read;
  if (pair.code != kColourGroupCode) return kStatusBadTaggedData;
  // A refused number is only returned here; unlike in readBinaryFields, it is not put on the
  // filer.
  return setColourIndex(pair.value.int16);
}

Status ColourObject::writeTaggedFields(TaggedSerializer* filer) {
  CustomObjectBase::writeTaggedFields(filer);
  return filer->writeInt16(kColourGroupCode, colour_);
}

Status ColourObject::readRawFields(Serializer* filer) {
  int16_t colour = 0;
  if (filer->readInt16(&colour) != StatusOk) return filer->status();
  if (colour > kMaxColourIndex) return filer->setStatus(StatusOutOfRange151);
  colour_ = colour;
  return StatusOk;
}

Status ColourObject::writeRawFields(Serializer* filer) { return filer->writeInt16(colour_); }

Status ColourObject::wordOperation(intptr_t) { return StatusNotImplemented; }

// ---- OwningPointer ---------------------------------------------------------------------------

OwningPointer::OwningPointer(const OwningPointer& other) : RuntimeObject() {
  if (const ColourObject* object = other.ownedObject()) {
    // The duplicate's initial count of 1 is the reference this value holds, so none is added. Its
    // address is even, which leaves bit 0 clear and marks the word as a pointer.
    ColourObject* copy = object->duplicate();
    // Without memory for a duplicate the copy keeps the colour number inline.
    word_ = copy ? reinterpret_cast<uintptr_t>(copy) : inline_word(object->colourIndex());
  } else {
    word_ = other.word_;
  }
}

OwningPointer::~OwningPointer() { release(); }

void OwningPointer::release() {
  if (ColourObject* object = ownedObject()) {
    object->dropReference();
    // An object on which someone else took a reference outlives this value.
    if (object->references() <= 0) delete_runtime_object(object);
  }
  // The word must stop naming the object, which may be freed by now; 1 is the inline form of
  // colour 0.
  word_ = 1;
}

OwningPointer* OwningPointer::assign(const OwningPointer& other, OwningPointer* slot) {
  if (&other != this) {
    // The new word is complete before release() runs, so the old object is dropped only once its
    // replacement is in hand.
    uintptr_t word = other.word_;
    if (const ColourObject* object = other.ownedObject()) {
      ColourObject* copy = object->duplicate();
      // Same fallback as in the copy constructor: an object of colour 5 that can't be duplicated
      // arrives as the inline word 11.
      word = copy ? reinterpret_cast<uintptr_t>(copy) : inline_word(object->colourIndex());
    }
    release();
    word_ = word;
  }
  if (!slot) return this;
  // The slot gets a duplicate of its own, never the same pointer. The null slot passed on ends the
  // recursion after one level.
  if (slot != this) slot->assign(*this, nullptr);
  return slot;
}

char* OwningPointer::typeName() const {
  char* text = nullptr;
  if (const ColourObject* object = ownedObject())
    object->typeName(&text);
  else
    duplicate_interface_string(kInlineColourTypeName, &text);
  return text;
}

char* OwningPointer::typeName2() const {
  char* text = nullptr;
  if (const ColourObject* object = ownedObject())
    object->typeName2(&text);
  else
    duplicate_interface_string(kInlineColourTypeName2, &text);
  return text;
}

int16_t OwningPointer::colourIndex() const {
  if (const ColourObject* object = ownedObject()) return object->colourIndex();
  return static_cast<int16_t>(static_cast<uint16_t>(word_ >> 1));
}

Status OwningPointer::setColourIndex(int16_t colour) {
  if (colour > kMaxColourIndex) return StatusOutOfRange151;
  if (ColourObject* object = ownedObject()) return object->setColourIndex(colour);
  // The word is inline at this point, so it can be overwritten without release().
  word_ = inline_word(colour);
  return StatusOk;
}

void OwningPointer::setRawWord(uintptr_t word) {
  // Runs before the new word is stored, so the caller must not pass the object this value already
  // owns unless a further reference keeps it alive.
  release();
  // The null word names no object: it stands for colour 0.
  word_ = word ? word : 1;
}

Status OwningPointer::readBinary(Serializer* filer) {
  int16_t value = 0;
  if (filer->readInt16(&value) != StatusOk) return filer->status();
  // The marker 265 lies above the highest colour, so it can't be mistaken for one, but it has to
  // be tested before the range check, which would refuse it.
  if (value != kOwnedColourMarker) {
    // No colour lies above by-layer: a larger number is damage, and the value stays as it was.
    if (value > kMaxColourIndex) return filer->setStatus(StatusOutOfRange151);
    release();
    word_ = inline_word(value);
    return StatusOk;
  }
  ColourObject* object = ownedObject();
  // The existing object is read in place through the base entry, which reaches
  // ColourObject::readBinaryFields virtually. A failed read leaves its colour as it was.
  if (object) return object->CustomObjectBase::readBinary(filer);
  object = new_runtime_object<ColourObject>();
  if (!object) return filer->setStatus(StatusOutOfMemory);
  const Status status = object->CustomObjectBase::readBinary(filer);
  if (status != StatusOk) {
    // A damaged object is not taken: the value keeps its inline colour.
    delete_runtime_object(object);
    return status;
  }
  // The earlier word was inline, so nothing needs releasing, and the new object's count of 1
  // becomes this value's reference.
  word_ = reinterpret_cast<uintptr_t>(object);
  return StatusOk;
}

Status OwningPointer::writeBinary(Serializer* filer) {
  if (ColourObject* object = ownedObject()) {
    // An owned object of colour 5 is written as 265 and then 5, an inline 5 as 5 alone. If the
    // marker can't be written, no fields follow.
    if (filer->writeInt16(kOwnedColourMarker) != StatusOk) return filer->status();
    return object->CustomObjectBase::writeBinary(filer);
  }
  return filer->writeInt16(colourIndex());
}

Status OwningPointer::readRaw(Serializer* filer) {
  if (ColourObject* object = ownedObject()) return object->CustomObjectBase::readRaw(filer);
  uint32_t word = 0;
  if (filer->readUint32(&word) != StatusOk) return filer->status();
  // A stored word is only ever an inline colour (2n + 1 of a colour number up to by-layer): a
  // pointer cannot come from a stream.
  const auto colour = static_cast<int16_t>(static_cast<uint16_t>(word >> 1));
  // Rebuilding the word catches bits lost in the 16-bit cast: 131083 shifts to 65541 and is cut to
  // 5, whose word is 11, so it is refused. 515 rebuilds correctly but means 257 and fails the
  // range test.
  if ((word & 1u) == 0 || word != inline_word(colour) || colour > kMaxColourIndex) return StatusInvalidInput;
  word_ = word;
  return StatusOk;
}

Status OwningPointer::writeRaw(Serializer* filer) {
  if (ColourObject* object = ownedObject()) return object->CustomObjectBase::writeRaw(filer);
  // A word made by inline_word() needs at most 17 bits, so nothing is lost in the cast.
  return filer->writeUint32(static_cast<uint32_t>(word_));
}

}  // namespace tracery
