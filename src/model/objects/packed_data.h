#pragma once
// Packed data: a database object whose whole content is a sequence of group-code/value items,
// packed into one byte buffer by the value type of each code (group_code_value_type). Add-on
// applications fill it from a typed value chain and read it back item by item; the facades are
// PackedDataFacade and PackedValueItem (api/packed_data_facade.h).
//
// A packed item is the code (u16, low byte first) and its value, numbers little-endian:
//   type 0        nothing                         type 1   double (8)
//   type 2        32-bit integer (4)              type 3   16-bit integer (2)
//   type 4        one byte (handed out as 16-bit) type 5   text: u16 length n, u8 code page, n bytes
//   type 6        chunk: u8 length n, n bytes     type 7   8 bytes as the node holds them
//   types 8..11   the referenced object's handle (8 bytes, most significant first; zero for none)
//   type 12       point, three doubles (24)
// so items take 2, 10, 6, 4, 3, 5 + n, 3 + n, 10, 10 and 26 bytes. Other value types cannot be
// packed or read (50). A chunk over 255 bytes is refused (3).
//
// Nodes carry references as entity names of the programming interface (an id with its check
// word, store/app_names.h): a name whose check fails is refused (31). A value of type 7 is
// handed out as its 16-digit hexadecimal text (upper-case), held in the node's own value; the
// packer takes that text back as well as a node's 8 bytes.
//
// Binary form (after the object header): the length as a signed 32-bit value and the bytes.
#include <cstdint>

#include "model/objects/extended_data.h"  // StatusEndOfItems
#include "model/objects/persistent_object.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class IdList;
class IdMapFacade;
class Serializer;
class TaggedSerializer;
struct TypedValue;

// A value type that packed data cannot hold.
inline constexpr Status StatusUnpackableValue = 50;
// The buffer grows in steps of this many bytes.
inline constexpr int kPackedDataGrowthStep = 128;
// The largest chunk an item holds.
inline constexpr int kMaxPackedChunk = 255;
// The subclass marker of the tagged form.
extern const char* const kPackedDataSubclassMarker;

class PackedDataImpl : public PersistentObject {
 public:
  explicit PackedDataImpl(DbObjectFacade* facade);
  ~PackedDataImpl() override;
  RuntimeClass* isA() const override;

  // Announces the modification, empties the object and packs the chain's items in order; the
  // first item that cannot be packed ends the packing with its status (the items before it
  // stay). 0 or that status.
  Status setItems(const TypedValue* chain);
  // Every item as a new node of a chain (app_list_free), in order; 6 when a node cannot be
  // made, or the first failing item's status (the nodes so far stay in *out). The database
  // resolves references when the object is in none.
  Status items(TypedValue** out, DatabaseFacade* database) const;

  // Steps over one item: 0 inside the buffer, 129 at its end, 3 beyond it, 50 for an unknown
  // value type.
  Status nextPosition(int32_t* position) const;
  // The code at a position; -9999 outside the buffer.
  int codeAt(int32_t position) const;
  // n new bytes at the end (their address), or null when out of memory (nothing changes).
  uint8_t* reserve(int32_t n);
  // Gives back the unused space when it is more than an eighth of the length.
  void shrink();
  // Frees the buffer.
  void empty();
  // Drops the bytes from the length on (an item that could not be packed whole).
  void truncate(int32_t length);

  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  const uint8_t* bytes() const { return buffer_; }

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  Status readTagged(TaggedSerializer* filer) override;

  // The objects the references name, with the kinds 48, 32, 80 and 64 of types 8..11. An
  // item that cannot be read ends the walk (0).
  Status collectReferences(IdList* ids) const;
  // After a clone: each reference becomes its pair's value in the map; an unmapped one becomes
  // null when the object lies in another database than the map's source or the map drops
  // unmapped ids, and is kept otherwise. An item that cannot be read ends the walk (0).
  Status translateReferences(const IdMapFacade* map);
  Status translateHeldReferences(const IdMapFacade* map) override;

 private:
  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};

// Appends one item (the node's code and value). 6 out of memory, 3 a chunk over 255 bytes or a
// text over 65535 bytes, 31 an entity name whose check fails, 50 an unknown value type (the
// code is stored and taken back).
Status pack_value_items(PackedDataImpl* object, const TypedValue* node);
// The item at a position into the node (texts and chunks new memory of the interface string
// heap; type 7 as hexadecimal text unless raw_handles). 129 at the end, 3 beyond it or for a
// damaged item, 6 out of memory, 50 an unknown value type, or a failing handle look-up. The
// database resolves references when the object is in none.
Status unpack_value_items(const PackedDataImpl* object, TypedValue* node, int32_t position, DatabaseFacade* database,
                          int raw_handles = 0);

// The reader behind PackedValueItem: a packed-data object and the position of the current item.
class PackedValueReader : public RuntimeObject {
 public:
  explicit PackedValueReader(const PackedDataImpl* object) : object_(object) {}
  RuntimeClass* isA() const override;
  virtual void start() { position_ = 0; }
  virtual int done() const { return !object_ || position_ >= object_->length(); }
  virtual Status next();
  virtual int code() const { return done() ? -1 : object_->codeAt(position_); }
  virtual Status item(TypedValue* out, DatabaseFacade* database) const;
  int32_t position() const { return position_; }

 private:
  const PackedDataImpl* object_;
  int32_t position_ = 0;
};

// The packed-data implementation of a facade; null when it has none.
PackedDataImpl* packed_data_impl_of(const DbObjectFacade* facade);

// The run-time classes: the facade's (its creator makes a PackedDataFacade), the
// implementation's and the reader facade's (without creators). Registered at module start.
ClassDescriptor* packed_data_class_desc();
ClassDescriptor* packed_data_impl_class_desc();
ClassDescriptor* packed_value_item_class_desc();
ClassDescriptor* packed_value_reader_class_desc();
void register_packed_data_classes();

}  // namespace tracery
