#pragma once
// The page serializer: the block-memory serializer whose storage is a chain of page blocks of
// page file 0's heap. Objects are paged out through it and read back from it.
//
// Writing starts with one block of the size the object's last image slot had (24 bytes when it
// had none). A full block is resized to twice its used size; once a block is a full 16 KB page
// a new full block is chained behind it. At the end the last block is trimmed to what it holds;
// an image that outgrew its old slot keeps a slack of 1000 / size percent (1 to 10).
//
// References are filed as the handles of their final entries and read back through the handle
// table of the database, as every reference of the block-memory serializer is; references to
// erased objects are kept (a paged image must come back as it went). Raw ids take the same
// form. Nothing in an image is an address.
//
// The page-image form (writePageImage, readPageImage): the class number (uint16), the object's
// binary filing with serializer kind 5 (so with its in-memory state), and the end position
// (uint32) as a cross-check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/status.h"
#include "platform/object_memory.h"
#include "serialization/block_memory_serializer.h"

namespace tracery {

class DbObjectFacade;
class HandleTable;
class PersistentObject;
struct IdEntry;

// The blocks of one image as the page serializer writes or reads them. Blocks are page blocks
// (model/objects/object_heap.h): a data pointer of a locked block of page file 0's heap.
class PageBlockChain : public BlockProvider {
 public:
  PageBlockChain() = default;
  ~PageBlockChain() override;
  PageBlockChain(const PageBlockChain&) = delete;
  PageBlockChain& operator=(const PageBlockChain&) = delete;

  // Writing: the first block gets first_bytes (24 when 0); previous_slot is the data size of
  // the slot the object's last image had (0 for none), for the slack rule.
  void startWriting(size_t first_bytes, size_t previous_slot);
  // Reading: the data of locked blocks and the bytes each holds, in order. The chain does not
  // own them.
  void startReading(std::vector<uint8_t*> blocks, std::vector<size_t> lengths);

  Status nextWriteBlock(uint8_t** block, int32_t* size) override;
  Status nextReadBlock(uint8_t** block, int32_t* size) override;

  // After the stream told its last block: trims it (keeping the slack). 0, or 211.
  Status finishWriting();
  // The blocks written: their data (locked) and the bytes each holds. The caller takes them
  // over (release()).
  const std::vector<uint8_t*>& blocks() const { return blocks_; }
  const std::vector<size_t>& lengths() const { return lengths_; }
  // Forgets the blocks without freeing them (they now belong to the caller).
  void release();
  // The number of blocks read so far.
  size_t blocksRead() const { return read_index_; }

 private:
  void freeWritten();

  bool writing_ = false;
  bool owns_ = false;
  size_t previous_slot_ = 0;
  size_t first_bytes_ = 0;
  std::vector<uint8_t*> blocks_;
  std::vector<size_t> lengths_;
  std::vector<size_t> capacities_;
  size_t read_index_ = 0;
};

class PageSerializer : private PageBlockChain, public BlockMemorySerializer {
 public:
  explicit PageSerializer(HandleTable* table);
  ~PageSerializer() override;

  int kind() const override { return kSerializerKindPageFile; }
  Status readRawId(ObjectId* id) override { return readWeakRef(id); }
  Status writeRawId(ObjectId id) override { return writeWeakRef(&id); }
  // The byte position in the chain (a partly used byte counts whole).
  int32_t tell() const override {
    return stream().bytePosition() + (stream().bitOffset() != 0 ? 1 : 0);
  }

  PageBlockChain& chain() { return *this; }
  // Ends a write: the stream's last block is told and trimmed. The serializer's status.
  Status finishImage();
};

// Files the object into the serializer in the page-image form: the serializer's status. The
// object must be closed (asserted, 3); it is read-open once for the filing.
Status writePageImage(PersistentObject* object, PageSerializer* image);
// Makes the object of an image, attaches it to entry and reads its fields: 0, 6 when its class
// cannot be made, 67 when the image does not end where it says, or the serializer's status.
// On failure nothing is attached and *out is null.
Status readPageImage(DbObjectFacade** out, IdEntry* entry, PageSerializer* image);

}  // namespace tracery
