#pragma once
// Proxy objects: the stand-ins for objects of classes this program cannot build (an add-on's
// class whose module is not loaded, or a core class without an implementation yet). A proxy
// keeps what it cannot interpret, so that saving writes the object back unchanged: the class
// number of the missing class, the bits of the class's own fields and the class's references.
// The references are held as ids, so they are translated like any other object's (handles on
// the way in, handles again on the way out).
//
// ProxyObject stands in for a database object, ProxyEntity for an entity; the entity's common
// fields (layer, linetype, links, colour) are its base's and read as for any entity. What is
// particular to a proxy lives in its ProxyData.
//
// Filing of the proxy part, after the base's own fields:
//   drawing-file record (a block-memory serializer with deferred references): the field bits
//     up to the record's data end as they are, and every reference of the record's reference
//     region in its own kind, in order;
//   any other serializer: the field bit count b (uint32), ceil(b / 8) bytes, then per reference
//     its kind byte (uint8) and the reference through the serializer's operation of that kind,
//     a 0 byte ending the list.
//
// Tagged form of the proxy part, after the base's tagged fields: 100 the proxy class's marker;
// 90 the proxy class's number in the database; 91 the missing class number; a proxy entity then
// 92 its graphics length g and the graphics in 310 chunks of at most 127 bytes; then 93 the field
// bit count b, the field bits in 310 chunks of 127 bytes (the last one the remaining bits rounded
// up to whole bytes), one pair per reference (350, 360, 330, 340 for the kinds 0x20, 0x30, 0x40,
// 0x50; a based reference goes as the plain one of its family) and 94 0. Input that leaves this
// order (310 before 93, 91 before 90, 94 before all bits are in, a code of no place) is refused
// with 52; every size comes from the input and never allocates more than the pairs deliver.
// Reading 90 and 91 equal makes the proxy stand in for its own class: its data is empty and the
// pairs up to 94 are passed over.
//
// A proxy entity's graphics block is the recorded-graphics form (platform/recorded_graphics.h).
// Drawing replays it after checking all of it; a damaged block draws nothing and is reported.
//
// The interchange file carries both proxies in this tagged form: the entity with the common
// entity part before it, the object with the object header before it; the import merges proxy
// entities back.
//
// Provisional: the inline class entry of the plain binary form is not written (the registry's
// class section carries the classes).
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class Serializer;
class BlockMemorySerializer;
class TaggedSerializer;
class DatabaseFacade;
class GraphicsRecorder;

extern const char* const kProxyObjectSubclassMarker;
extern const char* const kProxyEntitySubclassMarker;
// The record names (group 0) of the two proxies.
extern const char* const kProxyObjectRecordName;
extern const char* const kProxyEntityRecordName;
// The listing's three lines.
inline constexpr int kProxyListMessageGroup = 680;
// Bytes of one tagged chunk of a proxy.
inline constexpr int kProxyChunkBytes = 127;

// One reference of a proxy: the reference kind code (0x20 owning weak, 0x30 owning strong,
// 0x40 weak, 0x50 strong, 0x60 based weak, 0x70 based strong) and the id.
struct ProxyReference {
  uint8_t kind = 0;
  ObjectId id;
};

class ProxyData {
 public:
  int32_t fileClassNumber() const { return fileClassNumber_; }
  int32_t missingClassNumber() const { return missingClassNumber_; }
  void setFileClassNumber(int32_t n) { fileClassNumber_ = n; }
  void setMissingClassNumber(int32_t n) { missingClassNumber_ = n; }
  int64_t fieldBitCount() const { return fieldBits_; }
  const std::vector<uint8_t>& fieldBytes() const { return fieldBytes_; }
  const std::vector<ProxyReference>& references() const { return references_; }

  // The proxy part from a serializer (see the header comment): 0; 53 for an unknown reference
  // kind or a field part of a form that cannot be; 6 out of memory; the serializer's status.
  Status read(Serializer* filer, ObjectId own);
  Status write(Serializer* filer, ObjectId own) const;
  // The proxy data's part of the tagged form (93 to 94, see the header comment): 0, 52 for input
  // out of the form, 6 out of memory, or the serializer's status. Nothing is kept unless the
  // whole part is read.
  Status readTagged(TaggedSerializer* filer);
  Status writeTagged(TaggedSerializer* filer) const;
  // 1 for the data of a proxy that stands in for its own class: no bits, no references.
  int isEmpty() const { return empty_; }
  void setEmpty(int empty) { empty_ = empty ? 1 : 0; }
  // Takes over field bits and references.
  void setFromStreams(std::vector<uint8_t> bytes, int64_t bits, std::vector<ProxyReference> references);

 private:
  Status readRecordForm(BlockMemorySerializer* filer, ObjectId own);
  Status writeRecordForm(BlockMemorySerializer* filer, ObjectId own) const;
  Status readPlainForm(Serializer* filer);
  Status writePlainForm(Serializer* filer) const;

  int empty_ = 0;
  int32_t fileClassNumber_ = 0;
  int32_t missingClassNumber_ = 0;
  int64_t fieldBits_ = 0;
  std::vector<uint8_t> fieldBytes_;  // the bits in the stream's order; the last byte partly used
  std::vector<ProxyReference> references_;
};

class ProxyObject final : public DbObjectFacade {
 public:
  ProxyObject() = default;
  RuntimeClass* isA() const override;
  ProxyData& data() { return data_; }
  const ProxyData& data() const { return data_; }
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // A proxy hands its identity over to the object of the class it stands in for, and back.
  Status identityTransferHook(DbObjectFacade* other) override;
  // The class number the proxy reports: the missing class's, or with empty data the number of
  // the proxy class in the database.
  int32_t classNumber(DatabaseFacade* database) const;
  // The proxy part of the tagged form (from the marker on).
  Status readTaggedProxy(TaggedSerializer* filer);
  Status writeTaggedProxy(TaggedSerializer* filer) const;
  // Prints the three lines about the missing class (nothing when the registry has no entry).
  void list() const;

 private:
  ProxyData data_;
};

class ProxyEntity final : public EntityFacade {
 public:
  ProxyEntity() = default;
  RuntimeClass* isA() const override;
  ProxyData& data() { return data_; }
  const ProxyData& data() const { return data_; }
  // The graphics bytes the record carried (empty without).
  std::vector<uint8_t>& graphics() { return graphics_; }
  const std::vector<uint8_t>& graphics() const { return graphics_; }
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  int32_t classNumber(DatabaseFacade* database) const;
  Status readTaggedProxy(TaggedSerializer* filer);
  Status writeTaggedProxy(TaggedSerializer* filer) const;
  void list() const;
  // Replays the graphics to the recorder: 1. A damaged block replays nothing and is reported.
  int draw(GraphicsRecorder* to) const;

 private:
  ProxyData data_;
  std::vector<uint8_t> graphics_;
};

// The run-time classes of the two proxies, registered on first use.
ClassDescriptor* proxy_object_class_desc();
ClassDescriptor* proxy_entity_class_desc();
// Registers both classes and makes them the classes that unknown classes are bound to.
void register_proxy_classes();

// The proxy data of an object; null when it is no proxy.
ProxyData* proxy_data_of(DbObjectFacade* object);
// The object as a proxy entity; null for any other object.
ProxyEntity* proxy_entity_of(DbObjectFacade* object);
// The proxy part of an object's tagged form (from the proxy marker on), written after the
// object's common part: StatusOk and nothing written or read for an object that is no proxy.
Status write_tagged_proxy_part(const DbObjectFacade* object, TaggedSerializer* filer);
Status read_tagged_proxy_part(DbObjectFacade* object, TaggedSerializer* filer);
// Makes a proxy entity (is_entity non-zero) or a proxy object standing in for the class
// number; null when out of memory.
DbObjectFacade* make_proxy(int32_t class_number, int is_entity);

}  // namespace tracery
