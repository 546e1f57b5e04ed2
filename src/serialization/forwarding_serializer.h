#pragma once
// Forwarding and id-collecting serializers.
//
// A ForwardingSerializer passes every transfer to another serializer and records, on the way,
// the id and reference kind of every reference written without failure. Over a null serializer
// it finds out which objects an object refers to without producing data; over a real one it
// files as usual and remembers the references.
//
// The id collectors wrap a memory serializer of their own and hand out the recorded owned ids
// (IdCollectingSerializer) or strong ids (IdCollectingSerializerVariant) one at a time, which
// drives writeWithOwnedObjects: the filing of an object together with everything it owns.
// Add-on programs reach both through the two facades at the end of this header.
#include "store/id_list.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"

namespace tracery {

// Bit 0x20 of an id entry's flags marks an object visited by one pass of the save or of
// writeWithOwnedObjects; the caller clears it again after the pass.
inline constexpr uint16_t kIdVisitedMark = 0x0020;

// The progress that writeWithOwnedObjects adds for every owned object it files.
inline constexpr int kOwnedObjectProgressStep = 50;

class DbObjectFacade;

// Writes one open object whole (header, fields, extended data) into a serializer: the object's
// implementation's writeBinary, or the writer installed here in its place (null: none).
using WholeObjectWriter = Status (*)(DbObjectFacade* object, Serializer* serializer);
extern WholeObjectWriter g_whole_object_writer;
// 81 for an object without an implementation.
Status write_object_whole(DbObjectFacade* object, Serializer* serializer);

// Opens the object of an id (mode and flag as the data model's open of an object) for the
// filing of owned objects. The data model installs its open when it starts (module_start);
// until then an object cannot be opened and its filing answers 81 (16 for the null id).
using FilingObjectOpener = Status (*)(DbObjectFacade** out, ObjectId id, int mode, int flag);
extern FilingObjectOpener g_filing_object_opener;

class ForwardingSerializer : public Serializer {
 public:
  // The target is not owned. A null target is an assertion; the serializer then forwards to a
  // shared null serializer.
  explicit ForwardingSerializer(Serializer* target);
  ~ForwardingSerializer() override;

  Status status() const override;
  int kind() const override;
  Status setStatus(Status status) override;
  Status clearStatus() override;

  // The reference writers record (id, kind) after the target wrote the reference with status 0;
  // the result is the target's status or, when that was 0, the status of the recording.
  Status readOwningStrongRefGeneral(ObjectId* id) override;
  Status writeOwningStrongRef(const ObjectId* id) override;
  Status readOwningWeakRefGeneral(ObjectId* id) override;
  Status writeOwningWeakRef(const ObjectId* id) override;
  Status readStrongRefGeneral(ObjectId* id) override;
  Status writeStrongRef(const ObjectId* id) override;
  Status readWeakRefGeneral(ObjectId* id) override;
  Status writeWeakRef(const ObjectId* id) override;

  Status readInt8General(int8_t* value) override;
  Status writeInt8(int8_t value) override;
  Status readString(char** text) override;
  Status writeString(const char* text) override;
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  Status readHandle(Handle64* handle) override;
  Status writeHandle(const Handle64* handle) override;
  Status readInt32General(int32_t* value) override;
  Status writeInt32(int32_t value) override;
  Status readInt16General(int16_t* value) override;
  Status writeInt16(int16_t value) override;
  Status readUint32General(uint32_t* value) override;
  Status writeUint32(uint32_t value) override;
  Status readUint16General(uint16_t* value) override;
  Status writeUint16(uint16_t value) override;
  Status readUint8General(uint8_t* value) override;
  Status writeUint8(uint8_t value) override;
  Status readBoolGeneral(int* value) override;
  Status writeBool(int value) override;
  Status readRealGeneral(double* value) override;
  Status writeReal(double value) override;
  Status readPoint2dGeneral(double* xy) override;
  Status writePoint2d(const double* xy) override;
  Status readPoint3dGeneral(double* xyz) override;
  Status writePoint3d(const double* xyz) override;
  Status readVector2dGeneral(double* xy) override;
  Status writeVector2d(const double* xy) override;
  Status readVector3dGeneral(double* xyz) override;
  Status writeVector3d(const double* xyz) override;
  Status readScale3dGeneral(double* xyz) override;
  Status writeScale3d(const double* xyz) override;
  Status readRaw(void* buffer, int32_t count) override;
  Status writeRaw(const void* buffer, int32_t count) override;
  Status readRawId(ObjectId* id) override;
  Status writeRawId(ObjectId id) override;
  Status seek(int32_t offset, int origin) override;
  int32_t tell() const override;
  int32_t writePosition() const override { return wrapped_->writePosition(); }
  // When the given list holds an owning reference, the recorded ids become the given list's
  // entries followed by this serializer's own; otherwise they stay as they are. The given list
  // is emptied either way. A failing merge is an assertion and its status is returned; else 0.
  Status mergeIdList(IdList* list) override;
  // The target's context.
  SerializerContext* filingContext() const override;

  // Takes entries from the front of the recorded ids, dropping them, until one of an owning
  // kind (0x30 or 0x20) is taken, and stores its id in *out; the null id when the list runs
  // out. Returns out.
  virtual ObjectId* nextOwnedId(ObjectId* out);
  // 1 when an entry of an owning kind is recorded, 0 when not, or the walk's failure status.
  // The list is not changed.
  virtual int hasOwnedIds();

  // Files an object and, once each, every object in its ownership tree: opens the first object
  // for read (erased allowed), lets it write itself into this serializer, closes it; then, while
  // owned ids are recorded, takes the next one and, when its id entry is not marked visited,
  // adds kOwnedObjectProgressStep to *progress (unless quiet or progress is null), files that
  // object the same way and marks its entry visited, also when it could not be opened. A null
  // owned reference is passed over. Stops at the first failure and returns it. The visit marks
  // are left for the caller to clear.
  Status writeWithOwnedObjects(ObjectId first, int32_t* progress, int quiet);

  Serializer* target() const { return wrapped_; }
  const IdList& recordedIds() const { return recorded_ids_; }
  IdList& recordedIds() { return recorded_ids_; }

 protected:
  // Emptying the given list of a merge, or merging it in front of the recorded ids.
  Status mergeInFront(IdList* list);
  // Takes entries from the front until one whose kind is one of the two given.
  ObjectId* nextIdOfKinds(ObjectId* out, int kind_a, int kind_b);
  int hasIdOfKinds(int kind_a, int kind_b) const;

 private:
  Status recordAfter(Status written, const ObjectId* id, int kind);

  Serializer* wrapped_;
  IdList recorded_ids_;
};

class IdCollectingSerializerFacade;

// Collects the owned ids of what it files (kind 6), over a memory serializer of its own.
class IdCollectingSerializer : public ForwardingSerializer {
 public:
  // Not to be used: an implementation belongs to a facade (an assertion is reported).
  IdCollectingSerializer();
  explicit IdCollectingSerializer(IdCollectingSerializerFacade* owner);
  ~IdCollectingSerializer() override;

  RuntimeClass* isA() const override;
  int kind() const override { return kSerializerKindIdCollecting; }

  virtual IdCollectingSerializerFacade* owner() const { return owner_; }

  MemorySerializer& buffer() { return buffer_; }

 private:
  MemorySerializer buffer_;
  IdCollectingSerializerFacade* owner_;
};

// Collects the strong ids (kinds 0x30 and 0x50) of what it files (kind 7); merges every given
// list, whatever references it holds.
class IdCollectingSerializerVariant : public IdCollectingSerializer {
 public:
  IdCollectingSerializerVariant();
  explicit IdCollectingSerializerVariant(IdCollectingSerializerFacade* owner);

  RuntimeClass* isA() const override;
  int kind() const override { return kSerializerKindIdCollectingVariant; }
  Status mergeIdList(IdList* list) override;

  // Like nextOwnedId and hasOwnedIds for the kinds 0x30 and 0x50.
  virtual ObjectId* nextStrongId(ObjectId* out);
  virtual int hasStrongIds();
};

// The public classes of the two collectors. Unlike other facades they are serializers
// themselves (with a filing context of their own) and forward every transfer to their
// implementation, which they own.
class IdCollectingSerializerFacade : public Serializer {
 public:
  // Makes the implementation (null when out of memory: the facade then answers 6 to every
  // transfer).
  IdCollectingSerializerFacade();
  // Makes no implementation; the variant facade binds its own.
  explicit IdCollectingSerializerFacade(int);
  ~IdCollectingSerializerFacade() override;

  RuntimeClass* isA() const override;
  IdCollectingSerializer* impl() const { return impl_; }

  Status status() const override;
  int kind() const override;
  Status setStatus(Status status) override;
  Status clearStatus() override;
  Status readOwningStrongRefGeneral(ObjectId* id) override;
  Status writeOwningStrongRef(const ObjectId* id) override;
  Status readOwningWeakRefGeneral(ObjectId* id) override;
  Status writeOwningWeakRef(const ObjectId* id) override;
  Status readStrongRefGeneral(ObjectId* id) override;
  Status writeStrongRef(const ObjectId* id) override;
  Status readWeakRefGeneral(ObjectId* id) override;
  Status writeWeakRef(const ObjectId* id) override;
  Status readInt8General(int8_t* value) override;
  Status writeInt8(int8_t value) override;
  Status readString(char** text) override;
  Status writeString(const char* text) override;
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  Status readHandle(Handle64* handle) override;
  Status writeHandle(const Handle64* handle) override;
  Status readInt32General(int32_t* value) override;
  Status writeInt32(int32_t value) override;
  Status readInt16General(int16_t* value) override;
  Status writeInt16(int16_t value) override;
  Status readUint32General(uint32_t* value) override;
  Status writeUint32(uint32_t value) override;
  Status readUint16General(uint16_t* value) override;
  Status writeUint16(uint16_t value) override;
  Status readUint8General(uint8_t* value) override;
  Status writeUint8(uint8_t value) override;
  Status readBoolGeneral(int* value) override;
  Status writeBool(int value) override;
  Status readRealGeneral(double* value) override;
  Status writeReal(double value) override;
  Status readPoint2dGeneral(double* xy) override;
  Status writePoint2d(const double* xy) override;
  Status readPoint3dGeneral(double* xyz) override;
  Status writePoint3d(const double* xyz) override;
  Status readVector2dGeneral(double* xy) override;
  Status writeVector2d(const double* xy) override;
  Status readVector3dGeneral(double* xyz) override;
  Status writeVector3d(const double* xyz) override;
  Status readScale3dGeneral(double* xyz) override;
  Status writeScale3d(const double* xyz) override;
  Status readRaw(void* buffer, int32_t count) override;
  Status writeRaw(const void* buffer, int32_t count) override;
  Status readRawId(ObjectId* id) override;
  Status writeRawId(ObjectId id) override;
  Status seek(int32_t offset, int origin) override;
  int32_t tell() const override;
  Status mergeIdList(IdList* list) override;
  SerializerContext* filingContext() const override;

  // The implementation's; without one the null id and 0.
  ObjectId* nextOwnedId(ObjectId* out);
  int hasOwnedIds();

 protected:
  IdCollectingSerializer* impl_ = nullptr;
};

class IdCollectingSerializerVariantFacade : public IdCollectingSerializerFacade {
 public:
  IdCollectingSerializerVariantFacade();

  RuntimeClass* isA() const override;
  IdCollectingSerializerVariant* variantImpl() const;

  ObjectId* nextStrongId(ObjectId* out);
  int hasStrongIds();
};

// Run-time classes of the two collectors; their creators make the matching facade. Registered
// on first use (null never: a registration always yields a descriptor).
extern ClassDescriptor* g_id_collecting_serializer_class_desc;
extern ClassDescriptor* g_id_collecting_serializer_variant_class_desc;
void register_id_collecting_serializer_classes();
ClassDescriptor* id_collecting_serializer_class_desc();
ClassDescriptor* id_collecting_serializer_variant_class_desc();

// Forgets the descriptors (a later use registers them again and gets the same ones) and the
// whole-object writer.
void reset_forwarding_serializer_state();

}  // namespace tracery
