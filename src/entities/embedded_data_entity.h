#pragma once
// The embedded data entity: an object of another application placed in the drawing and shown in a
// rectangular frame. The entity keeps the object's stored data as an opaque block; while the
// drawing is open an embedding host (EmbeddedObjectService) may make a live item from that block,
// draw its frame and give the block back when the drawing is saved.
//
// No host is installed by default. The entity then keeps the block it read and writes it back
// byte for byte, so a drawing passes through the program unchanged. A host that is installed
// receives a view of the block; the entity keeps its own copy all the same.
//
// Filing after the entity base:
//   binary, drawing file: kind value (uint32), block size (uint32), the block's bytes;
//   binary, in memory (copies, undo, paging): kind value, the live item's index in the per-process
//     item table (uint32, 0 for none), the pending flag (uint32), then the block as above (so that
//     a drawing without a host keeps its data through undo and paging);
//   the id-mapping kind files nothing;
//   tagged: 100 marker, 70 kind value; filing every value: 91 the item index and 1 the in-memory
//     end text; otherwise 90 the size, the block in 310 chunks of at most 32 bytes and 1 the file
//     end text (size 0: nothing after 90).
// The item index is an index into a table of this process, never an address: a value list that
// names an index the table does not hold gives no item.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"
#include "platform/object_id.h"

namespace tracery {

// A live item of the embedding host; opaque to the entity.
struct EmbeddedItem;

extern const char* const kEmbeddedDataSubclassMarker;
extern const char* const kEmbeddedDataFileEndText;
extern const char* const kEmbeddedDataMemoryEndText;

// The embedding host. Every block handed to it is the entity's; the host copies what it keeps.
class EmbeddedObjectService {
 public:
  virtual ~EmbeddedObjectService() = default;
  // A new item for the object (kind 1); null when none can be made.
  virtual EmbeddedItem* create(ObjectId id, int kind) = 0;
  // An item made from a stored block; null when the block makes none.
  virtual EmbeddedItem* load(ObjectId id, const std::uint8_t* block, std::uint32_t size) = 0;
  // The item's data as a block (replacing out); 0, or non-zero when it cannot be saved.
  virtual int save(EmbeddedItem* item, ObjectId id, std::vector<std::uint8_t>* out) = 0;
  virtual void release(EmbeddedItem* item) = 0;
  // The two corners of the item's frame: 1, or 0 when it has none.
  virtual int frameCorners(EmbeddedItem* item, Point3d* first, Point3d* second) = 0;
  // The entity's object hook argument, handed on to the item.
  virtual void hook(EmbeddedItem* item, std::intptr_t argument) {
    (void)item;
    (void)argument;
  }
  // Refreshes an item loaded while another drawing was current.
  virtual void update(EmbeddedItem* item) { (void)item; }
};

// The installed host (null: none); the previous one. The host is not owned.
EmbeddedObjectService* set_embedded_object_service(EmbeddedObjectService* service);
EmbeddedObjectService* embedded_object_service();

// The per-process table of live items: the index of an item (entered on first use; 0 for null or
// a full table) and the item of an index (null for 0 or one the table does not hold).
std::uint32_t embedded_item_index(EmbeddedItem* item);
EmbeddedItem* embedded_item_at(std::uint32_t index);

// Forgets the host and the item table.
void reset_embedded_data_state();

class EmbeddedDataEntityImpl final : public EntityImpl {
 public:
  explicit EmbeddedDataEntityImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  EmbeddedDataEntityImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  // The live item (null when none is held).
  EmbeddedItem* item() const;
  // Stores the item; a different item held before is released through the host first.
  void setItem(EmbeddedItem* item);
  // Asks the host for a new item when none is held.
  void ensureItem();
  // The stored block (what was read, or what the host last saved).
  const std::vector<std::uint8_t>& block() const { return block_; }
  // Replaces the stored block (announced as a change).
  Status setBlock(const std::uint8_t* bytes, std::uint32_t size);
  std::int32_t kindValue() const { return kind_; }
  int pending() const { return pending_; }
  // Hands the argument to the held item; 0.
  Status objectHook(std::intptr_t argument) override;

  // With an item: its frame as four lines; 1 with or without one.
  int drawGeometry(const DrawContext& context) const override;
  // With an item: the box grown by its frame corners (not reset first); 0.
  Status geomExtents(EntityExtents* out) const override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  // The block to file: the host's save of the held item, else the stored block.
  const std::vector<std::uint8_t>& blockToFile(std::vector<std::uint8_t>* scratch) const;
  // Makes an item from the stored block through the host (when there is one) and stores it.
  void loadItem();

  EmbeddedItem* item_ = nullptr;
  int pending_ = 0;
  std::int32_t kind_ = 1;
  std::vector<std::uint8_t> block_;
};

class EmbeddedDataEntityFacade : public EntityFacade {
 public:
  EmbeddedDataEntityFacade();
  explicit EmbeddedDataEntityFacade(void* impl_memory);
  EmbeddedDataEntityFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  EmbeddedDataEntityImpl* embeddedImpl() const;

  // The live item; without one the host is asked to make one for the object.
  EmbeddedItem* liveObject() const;
  void setLiveObject(EmbeddedItem* item);
  // The object hook, resolved for writing: the live item may change with it.
  Status entityQueryB(intptr_t word) const override;
};

RuntimeObject* create_embedded_data_entity_facade();

}  // namespace tracery
