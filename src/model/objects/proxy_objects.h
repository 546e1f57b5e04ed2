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
// Provisional: the tagged form, the listing, the graphics replay and the inline class entry of
// the filed form are not built; a proxy entity only carries the graphics bytes of its record.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class Serializer;
class BlockMemorySerializer;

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

 private:
  Status readRecordForm(BlockMemorySerializer* filer, ObjectId own);
  Status writeRecordForm(BlockMemorySerializer* filer, ObjectId own) const;
  Status readPlainForm(Serializer* filer);
  Status writePlainForm(Serializer* filer) const;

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
// Makes a proxy entity (is_entity non-zero) or a proxy object standing in for the class
// number; null when out of memory.
DbObjectFacade* make_proxy(int32_t class_number, int is_entity);

}  // namespace tracery
