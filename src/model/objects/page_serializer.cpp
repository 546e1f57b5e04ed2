#include "model/objects/page_serializer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"
#include "platform/runtime_objects.h"
#include "model/objects/proxy_objects.h"

namespace tracery {

namespace {

constexpr size_t kFirstBlockBytes = 24;
// What a read keeps of the object's flags: paging, undo, entity and mark bits; it is closed
// and not new.
constexpr uint32_t kFlagsKeptOnPageIn = kObjPageable | kObjUndoOff | (1u << 14) | kObjEntity | 0xFF000000u;

}  // namespace

// ---- The block chain ----------------------------------------------------------------------

PageBlockChain::~PageBlockChain() { freeWritten(); }

void PageBlockChain::freeWritten() {
  if (owns_)
    for (uint8_t* block : blocks_) page_block_free(block);
  blocks_.clear();
  lengths_.clear();
  capacities_.clear();
  owns_ = false;
}

void PageBlockChain::startWriting(size_t first_bytes, size_t previous_slot) {
  freeWritten();
  writing_ = true;
  owns_ = true;
  first_bytes_ = std::clamp<size_t>(first_bytes ? first_bytes : kFirstBlockBytes, kFirstBlockBytes, kMaxPageBlockData);
  previous_slot_ = previous_slot;
  read_index_ = 0;
}

void PageBlockChain::startReading(std::vector<uint8_t*> blocks, std::vector<size_t> lengths) {
  freeWritten();
  writing_ = false;
  blocks_ = std::move(blocks);
  lengths_ = std::move(lengths);
  read_index_ = 0;
}

void PageBlockChain::release() {
  owns_ = false;
  blocks_.clear();
  lengths_.clear();
  capacities_.clear();
}

Status PageBlockChain::nextWriteBlock(uint8_t** block, int32_t* size) {
  if (!writing_) return StatusInvalidInput;
  try {
    if (*size < 0) {
      // The stream's last block holds -size bytes.
      if (!lengths_.empty()) lengths_.back() += static_cast<size_t>(-*size);
      return StatusOk;
    }
    if (blocks_.empty() || capacities_.back() >= kMaxPageBlockData) {
      // The first block, or a new one behind a full page.
      const size_t bytes = blocks_.empty() ? first_bytes_ : kMaxPageBlockData;
      blocks_.reserve(blocks_.size() + 1);
      lengths_.reserve(lengths_.size() + 1);
      capacities_.reserve(capacities_.size() + 1);
      uint8_t* data = static_cast<uint8_t*>(page_block_alloc(bytes, kObjectImageFile));
      if (!data) return StatusPagingFailed;
      blocks_.push_back(data);
      lengths_.push_back(0);
      capacities_.push_back(bytes);
      *block = data;
      *size = static_cast<int32_t>(bytes);
      return StatusOk;
    }
    // The current block is full: twice its size, up to a full page. What it held so far counts
    // as used; the stream goes on behind it.
    const size_t used = capacities_.back();
    const size_t bytes = std::min(used * 2, kMaxPageBlockData);
    int full = 0;
    uint8_t* data = static_cast<uint8_t*>(page_block_resize(blocks_.back(), bytes, &full, 0));
    if (!data) return StatusPagingFailed;
    blocks_.back() = data;
    lengths_.back() = used;
    capacities_.back() = bytes;
    *block = data + used;
    *size = static_cast<int32_t>(bytes - used);
    return StatusOk;
  } catch (const std::bad_alloc&) {
    return StatusPagingFailed;
  }
}

Status PageBlockChain::nextReadBlock(uint8_t** block, int32_t* size) {
  if (writing_ || read_index_ >= blocks_.size()) {
    *block = nullptr;
    *size = 0;
    return StatusOk;
  }
  *block = blocks_[read_index_];
  *size = static_cast<int32_t>(lengths_[read_index_]);
  ++read_index_;
  return StatusOk;
}

Status PageBlockChain::finishWriting() {
  if (!writing_ || blocks_.empty()) return StatusOk;
  // Full pages before the last one hold a whole page each.
  for (size_t i = 0; i + 1 < blocks_.size(); ++i) lengths_[i] = capacities_[i];
  const size_t used = std::max<size_t>(lengths_.back(), 1);
  size_t keep = used;
  if (blocks_.size() == 1 && previous_slot_ && used > previous_slot_) {
    const size_t percent = std::clamp<size_t>(1000 / used, 1, 10);
    keep = std::min(used + used * percent / 100, kMaxPageBlockData);
  }
  if (keep < capacities_.back()) {
    int full = 0;
    uint8_t* data = static_cast<uint8_t*>(page_block_resize(blocks_.back(), keep, &full, 0));
    if (!data) return StatusPagingFailed;
    blocks_.back() = data;
    capacities_.back() = keep;
  }
  return StatusOk;
}

// ---- The serializer -----------------------------------------------------------------------

PageSerializer::PageSerializer(HandleTable* table)
    : PageBlockChain(), BlockMemorySerializer(table, static_cast<PageBlockChain*>(this)) {
  setNullErased(0);
}

PageSerializer::~PageSerializer() = default;

Status PageSerializer::finishImage() {
  if (status() != StatusOk) return status();
  if (setStatus(stream().flushProvider()) != StatusOk) return status();
  return setStatus(chain().finishWriting());
}

// ---- The page-image form ------------------------------------------------------------------

namespace {

DatabaseFacade* database_of_entry(const IdEntry* entry) {
  HandleTable* table = handle_table_of_id(entry);
  return table ? table->database() : nullptr;
}

uint16_t class_number_of(PersistentObject* object) {
  DbObjectFacade* facade = object->publicObject();
  DatabaseImpl* impl = facade ? database_impl_of(database_of_entry(object->finalIdEntry())) : nullptr;
  // A proxy's image carries the number of the class it stands in for, as its record does.
  const ProxyData* proxy = proxy_data_of(facade);
  const int32_t number = proxy ? proxy->missingClassNumber() : impl ? impl->classNumberOf(facade->isA()) : 0;
  return number >= 1 && number <= 0xFFFF ? static_cast<uint16_t>(number) : 0;
}

DbObjectFacade* make_object(DatabaseFacade* database, uint16_t number) {
  DatabaseImpl* impl = database_impl_of(database);
  ClassDescriptor* descriptor = impl ? impl->descriptorOf(number) : nullptr;
  if (!descriptor) {
    // The image of a proxy: the class it stands in for has no class here either.
    ClassNameRegistry* registry = impl ? impl->classRegistry() : nullptr;
    return registry ? make_proxy(number, registry->isEntityClass(number)) : nullptr;
  }
  RuntimeObject* made = descriptor->create();
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  if (!object || !object->persistentImpl()) {
    if (made) made->deleteObject(1);
    return nullptr;
  }
  return object;
}

// The object's data as its record has them: the header, then the class's fields (the extended
// data go before them, apart).
void write_image_fields(PersistentObject* object, Serializer* filer) {
  if (FilingContext* context = filer->filingContext()) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  if (writeObjectHeader(object, filer) != StatusOk) return;
  if (DbObjectFacade* facade = object->publicObject()) {
    facade->writeBinaryBody(filer);
  } else {
    object->writeBinaryBody(filer);
  }
}

// Read into a fresh object, which has no earlier state to keep for undo.
void read_image_fields(PersistentObject* object, Serializer* filer) {
  if (FilingContext* context = filer->filingContext()) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  object->setFlags(kObjUndoing);
  if (readObjectHeader(object, filer) == StatusOk) {
    if (DbObjectFacade* facade = object->publicObject()) {
      facade->readBinaryBody(filer);
    } else {
      object->readBinaryBody(filer);
    }
  }
  object->clearFlags(kObjUndoing);
}

}  // namespace

Status writePageImage(PersistentObject* object, PageSerializer* image) {
  if (!object || !image) {
    report_assertion("object && image", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  if (object->isOpen() || object->readCount() != 0) {
    report_assertion("object closed for writePageImage", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const uint16_t number = class_number_of(object);
  if (number == 0) return image->setStatus(StatusInvalidInput);
  image->writeUint16(number);
  // The filing runs with the object read-open once, as any filing does.
  object->quickReadOpen();
  writeExtendedDataBinary(object, image);
  if (image->status() == StatusOk) write_image_fields(object, image);
  object->quickClose();
  image->writeUint32(static_cast<uint32_t>(image->tell()));
  return image->finishImage();
}

Status readPageImage(DbObjectFacade** out, IdEntry* entry, PageSerializer* image) {
  if (!out || !entry || !image) {
    report_assertion("out && entry && image", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *out = nullptr;
  uint16_t number = 0;
  if (image->readUint16(&number) != StatusOk) return image->status();
  DbObjectFacade* object = number ? make_object(database_of_entry(entry), number) : nullptr;
  if (!object) return StatusOutOfMemory;
  PersistentObject* impl = object->persistentImpl();
  set_paging_disabled(1);
  readExtendedDataBinary(impl, image);
  if (image->status() == StatusOk) {
    entry->target = nullptr;
    entry->flags |= kIdResident;
    impl->attachIdEntry(entry);
    read_image_fields(impl, image);
  }
  set_paging_disabled(0);
  const int32_t end = image->tell();
  uint32_t stored = 0;
  image->readUint32(&stored);
  Status status = image->status();
  if (status == StatusOk && stored != static_cast<uint32_t>(end)) status = StatusBadRecordLength;
  if (status != StatusOk) {
    if (impl->idEntry()) impl->detachIdEntry();
    object->deleteObject(1);
    return status;
  }
  impl->quickClose();
  // Only pageable objects have page images, and the flag is not part of the filing.
  impl->clearFlags(~kFlagsKeptOnPageIn);
  impl->setFlags(kObjPageable);
  *out = object;
  return StatusOk;
}

}  // namespace tracery
