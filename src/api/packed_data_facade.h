#pragma once
// The facades of packed data (model/objects/packed_data.h): PackedDataFacade, the database
// object that keeps a list of group-coded values packed in one buffer, and PackedValueItem, a
// reader that walks the packed items one by one and unpacks the current one.
//
// A walk: construct the reader over the object, then while not done(): item(), use it, next();
// then destroy the reader.
#include "api/facade.h"
#include "store/status.h"

namespace tracery {

class PackedDataImpl;
class PackedValueReader;

class PackedDataFacade : public DbObjectFacade {
 public:
  // The registering constructor: the implementation comes from the dispatcher's
  // createPackedData; heldImpl() is null when it could not be made.
  PackedDataFacade();
  RuntimeClass* isA() const override;

  PackedDataImpl* packedImpl() const;

  // Every item, in order, as a new chain of typed value nodes (app_list_free), one node per
  // item; *out null for an empty object. 6 when a node cannot be made, else the first failing
  // item's status (the nodes linked so far stay in the chain). A reference is resolved in the
  // object's database, or in the given one while the object is in none. Status 44 is
  // reported when the object is not open.
  Status items(TypedValue** out, DatabaseFacade* database) const;
  // Replaces the content by the chain's items (the modification is announced first); the
  // first item that cannot be packed ends the packing with its status. The word is unused.
  Status setItems(const TypedValue* chain, intptr_t unused = 0);
};

class PackedValueItem : public RuntimeObject {
 public:
  // A reader over the object, from the dispatcher's createPackedValueReader; a null object
  // (or a failed reader) gives a reader that is done at once.
  explicit PackedValueItem(const PackedDataFacade* object);
  ~PackedValueItem() override;
  PackedValueItem(const PackedValueItem&) = delete;
  PackedValueItem& operator=(const PackedValueItem&) = delete;
  RuntimeClass* isA() const override;

  // Back to the first item.
  void start();
  // Non-zero when there is no object or every item has been passed.
  int done() const;
  // To the following item: 0, 129 at (or past) the end, 3 for a damaged buffer, 50 for an
  // item of a value type that cannot be read.
  Status next();
  // The current item's group code; -1 when done.
  int code() const;
  // The current item into the node (unpack_value_items: texts and chunks are
  // new memory of the node); 129 when done.
  Status item(TypedValue* out, DatabaseFacade* database) const;

 private:
  PackedValueReader* reader_ = nullptr;
};

}  // namespace tracery
