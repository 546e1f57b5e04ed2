/*
 * Keeps an embedded object's bytes as an opaque block and files them in binary or tagged form,
 * with or without an installed host. Reading a drawing file fills block_ first and then asks the
 * host for a live item; saving one asks the host for the item's current bytes and falls back to
 * block_. In-memory images carry block_ together with an index into g_embedded_items, so the same
 * item is found again without a reload. The host pointer and the item table are process-wide, and
 * the reset function clears both.
 */
#include "entities/embedded_data_entity.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/table_record.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/class_descriptors.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kEmbeddedDataSubclassMarker = "EmbeddedData";
const char* const kEmbeddedDataFileEndText = "EMBEDDED_DATA_END";
const char* const kEmbeddedDataMemoryEndText = "EMBEDDED_DATA_MEMORY_END";

namespace {

constexpr int16_t kGroupEndText = 1;
constexpr int16_t kGroupKind = 70;
constexpr int16_t kGroupSize = 90;
constexpr int16_t kGroupItem = 91;
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupChunk = 310;
// The bytes of one tagged chunk.
constexpr uint32_t kChunkBytes = 32;
// Bytes read from a binary serializer at a time: a size that claims more than the input holds
// makes the block grow only by what is really there.
constexpr uint32_t kReadPiece = 4096;
// The item table holds at most this many items; later ones are given no index.
constexpr size_t kItemTableLimit = 1u << 20;

// Null while no host is installed; the entity's methods test it before each call to the host.
EmbeddedObjectService* g_embedded_object_service = nullptr;
// Index i + 1 names g_embedded_items[i].
std::vector<EmbeddedItem*> g_embedded_items;

ObjectId id_of(const PersistentObject* object) { return ObjectId(object->idEntry()); }

// Only reports: neither reader rejects the value here, and both go on to store it in kind_, from
// where it is written out again.
void report_kind(int32_t kind) {
  if (kind != 1) report_assertion("embedded data kind value == 1", __FILE__, __LINE__);
}

// Reads size bytes in pieces onto the end of out: 0, or the serializer's status.
Status read_block(Serializer* filer, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  // A size of 10000 is read as pieces of 4096, 4096 and 1808 bytes.
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min(size - done, kReadPiece);
    // Growing may throw std::bad_alloc, which passes through to readBinaryBody and becomes
    // StatusOutOfMemory there.
    out->resize(done + n);
    if (filer->readRaw(out->data() + done, static_cast<int32_t>(n)) != StatusOk) {
      // A partly read block is dropped, so out holds either all size bytes or nothing.
      out->clear();
      return filer->status();
    }
    done += n;
  }
  return filer->status();
}

// Writes the size and then the bytes, in pieces of the same length that read_block uses. An empty
// block is just the size 0.
Status write_block(Serializer* filer, const std::vector<uint8_t>& block) {
  if (filer->writeUint32(static_cast<uint32_t>(block.size())) != StatusOk) return filer->status();
  for (size_t done = 0; done < block.size();) {
    const size_t n = std::min<size_t>(block.size() - done, kReadPiece);
    if (filer->writeRaw(block.data() + done, static_cast<int32_t>(n)) != StatusOk) return filer->status();
    done += n;
  }
  return filer->status();
}

}  // namespace

// Swaps only the pointer: items that entities already hold are neither released nor reloaded, and
// later calls about them go to the new service. The returned pointer lets a caller put the former
// host back.
EmbeddedObjectService* set_embedded_object_service(EmbeddedObjectService* service) {
  EmbeddedObjectService* previous = g_embedded_object_service;
  g_embedded_object_service = service;
  return previous;
}

EmbeddedObjectService* embedded_object_service() { return g_embedded_object_service; }

// The first item entered gets 1, the second 2, and asking for the first again finds 1. Entries are
// not removed one by one, so an index stays the same until the reset. The search is linear in the
// table's size.
uint32_t embedded_item_index(EmbeddedItem* item) {
  if (!item) return 0;
  const auto found = std::find(g_embedded_items.begin(), g_embedded_items.end(), item);
  if (found != g_embedded_items.end()) return static_cast<uint32_t>(found - g_embedded_items.begin()) + 1;
  if (g_embedded_items.size() >= kItemTableLimit) return 0;
  try {
    g_embedded_items.push_back(item);
  } catch (const std::bad_alloc&) {
    // With index 0 an image names no item when read back, but it still carries the block.
    return 0;
  }
  return static_cast<uint32_t>(g_embedded_items.size());
}

EmbeddedItem* embedded_item_at(uint32_t index) {
  // With three entries the indexes 1 to 3 are valid, and 3 names g_embedded_items[2]. The test
  // matters because the index comes from filed data.
  if (index == 0 || index > g_embedded_items.size()) return nullptr;
  return g_embedded_items[index - 1];
}

// Drops the pointers without releasing the items through the host. An index handed out earlier
// names nothing until new items fill the table.
void reset_embedded_data_state() {
  g_embedded_object_service = nullptr;
  g_embedded_items.clear();
  g_embedded_items.shrink_to_fit();
}

TR_REGISTER_STATE_RESET(reset_embedded_data_state, kResetRankEntities)

// ---- The entity ---------------------------------------------------------------------------

EmbeddedItem* EmbeddedDataEntityImpl::item() const {
  if (!isOpen()) check_call_result("embedded data open", __FILE__, __LINE__, status_text(StatusNotOpen));
  return item_;
}

void EmbeddedDataEntityImpl::setItem(EmbeddedItem* item) {
  // Setting the same item again releases nothing, since the entity would otherwise keep a pointer
  // it had just given up. Null releases the held item and leaves none.
  if (item_ && item_ != item && g_embedded_object_service) g_embedded_object_service->release(item_);
  item_ = item;
}

void EmbeddedDataEntityImpl::ensureItem() {
  // The host may return null; item_ then stays null and the next call asks again.
  if (!item_ && g_embedded_object_service) item_ = g_embedded_object_service->create(id_of(this), 1);
}

// The change is announced before block_ is touched, so a refusal leaves the block as it was. The
// bytes must not lie inside block_ itself, as assign may overwrite them while copying. A held item
// is not rebuilt from the new bytes.
Status EmbeddedDataEntityImpl::setBlock(const uint8_t* bytes, uint32_t size) {
  const Status announced = beginModify(1, 1, kUndoKindImage);
  if (announced != StatusOk) return announced;
  try {
    block_.assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  return StatusOk;
}

Status EmbeddedDataEntityImpl::objectHook(std::intptr_t argument) {
  if (item_ && g_embedded_object_service) g_embedded_object_service->hook(item_, argument);
  return StatusOk;
}

void EmbeddedDataEntityImpl::loadItem() {
  if (block_.empty() || !g_embedded_object_service) return;
  // The host makes the new item before setItem releases the old one. When it returns null the
  // entity ends up without an item, but block_ is still there to be saved.
  setItem(g_embedded_object_service->load(id_of(this), block_.data(), static_cast<uint32_t>(block_.size())));
}

// The result refers to either *scratch or block_, so scratch must live as long as the result is
// used. A failed save falls back to block_, whatever it left in scratch.
const std::vector<uint8_t>& EmbeddedDataEntityImpl::blockToFile(std::vector<uint8_t>* scratch) const {
  if (item_ && g_embedded_object_service && g_embedded_object_service->save(item_, id_of(this), scratch) == 0)
    return *scratch;
  return block_;
}

int EmbeddedDataEntityImpl::drawGeometry(const DrawContext& context) const {
  if (!item_ || !g_embedded_object_service) return 1;
  Point3d a, b;
  if (!g_embedded_object_service->frameCorners(item_, &a, &b)) return 1;
  auto* self = const_cast<EmbeddedDataEntityImpl*>(this);
  // The flag is cleared after the refresh, so one load causes at most one update. This stands
  // before the line test, so a pass without a line callback refreshes the item too.
  if (pending_) {
    g_embedded_object_service->update(item_);
    self->pending_ = 0;
  }
  if (!context.line) return 1;
  // The frame in the plane of the first corner, its sides along X and Y.
  const Point3 corners[4] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
  const Vector3 none{0.0, 0.0, 0.0};
  // Corners (0,0,5) and (4,3,9) give the points (0,0,5), (4,0,5), (4,3,5) and (0,3,5). The
  // remainder joins the last point back to the first.
  for (int i = 0; i < 4; ++i) context.line(corners[i], corners[(i + 1) % 4], none);
  return 1;
}

Status EmbeddedDataEntityImpl::geomExtents(EntityExtents* out) const {
  // Having no item is not an error: the box stays as the caller passed it.
  if (!out || !item_ || !g_embedded_object_service) return StatusOk;
  Point3d a, b;
  if (g_embedded_object_service->frameCorners(item_, &a, &b)) {
    extents_add_point(a, out);
    extents_add_point(b, out);
  }
  return StatusOk;
}

Status EmbeddedDataEntityImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  if (filer->writeUint32(static_cast<uint32_t>(kind_)) != StatusOk) return filer->status();
  std::vector<uint8_t> scratch;
  // The in-memory form files block_ as it stands and does not ask the host to save, because the
  // index already leads back to the live item.
  if (filer->kind() != kSerializerKindDrawingFile) {
    filer->writeUint32(embedded_item_index(item_));
    filer->writeUint32(static_cast<uint32_t>(pending_));
    if (filer->status() != StatusOk) return filer->status();
    return write_block(filer, block_);
  }
  return write_block(filer, blockToFile(&scratch));
}

Status EmbeddedDataEntityImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return base;
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  uint32_t kind = 0;
  if (filer->readUint32(&kind) != StatusOk) return filer->status();
  report_kind(static_cast<int32_t>(kind));
  uint32_t index = 0, pending = 0;
  // Must match the test in writeBinaryBody, as the index and the pending flag are present only in
  // this form.
  const bool in_memory = filer->kind() != kSerializerKindDrawingFile;
  if (in_memory) {
    filer->readUint32(&index);
    filer->readUint32(&pending);
    if (filer->status() != StatusOk) return filer->status();
  }
  uint32_t size = 0;
  if (filer->readUint32(&size) != StatusOk) return filer->status();
  // Read into a local and swapped in once complete, so a short read or lack of memory leaves
  // kind_, block_ and item_ unchanged.
  std::vector<uint8_t> block;
  try {
    if (read_block(filer, size, &block) != StatusOk) return filer->status();
  } catch (const std::bad_alloc&) {
    return filer->setStatus(StatusOutOfMemory);
  }
  kind_ = static_cast<int32_t>(kind);
  block_.swap(block);
  if (in_memory) {
    // The image's own item, stored as it was (no release: undo and copies hand it back).
    item_ = embedded_item_at(index);
    pending_ = pending ? 1 : 0;
    return filer->status();
  }
  loadItem();
  // An item made for a drawing that is not the current one is refreshed when first drawn.
  if (item_ && database() != g_current_database) pending_ = 1;
  return filer->status();
}

Status EmbeddedDataEntityImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeText(kGroupMarker, kEmbeddedDataSubclassMarker);
  filer->writeInt16(kGroupKind, static_cast<int16_t>(kind_));
  // This form names the live item by its index and carries no block, so it has meaning only within
  // this process.
  if (filer->fileEveryValue()) {
    filer->writeInt32(kGroupItem, static_cast<int32_t>(embedded_item_index(item_)));
    filer->writeText(kGroupEndText, kEmbeddedDataMemoryEndText);
    return filer->status();
  }
  std::vector<uint8_t> scratch;
  const std::vector<uint8_t>& block = blockToFile(&scratch);
  // The size has to come before the chunks: readTaggedBody ignores chunk bytes that arrive before
  // it.
  filer->writeInt32(kGroupSize, static_cast<int32_t>(block.size()));
  if (block.empty()) return filer->status();
  uint8_t work[kChunkBytes];
  // A block of 70 bytes goes out as chunks of 32, 32 and 6. The loop also stops at the first
  // failed write.
  for (size_t done = 0; done < block.size() && filer->status() == StatusOk;) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(block.size() - done, kChunkBytes));
    std::memcpy(work, block.data() + done, n);
    ByteBlock chunk;
    chunk.length = n;
    chunk.data = work;
    filer->writeBytes(kGroupChunk, &chunk);
    done += n;
  }
  filer->writeText(kGroupEndText, kEmbeddedDataFileEndText);
  return filer->status();
}

Status EmbeddedDataEntityImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return filer->status() != StatusOk ? filer->status() : base;
  if (!take_subclass_marker(filer, kEmbeddedDataSubclassMarker))
    return filer->status() != StatusOk ? filer->status() : StatusBadTaggedValue;
  // Starts from the held value, so data without a kind group keeps it.
  int32_t kind = kind_;
  // The announced size and the bytes the chunks delivered. The block grows only with delivered
  // bytes and is zero-filled, so a dropped chunk leaves zeros, never unfilled memory.
  uint32_t announced = 0;
  bool have_size = false;
  uint64_t offset = 0;
  std::vector<uint8_t> block;
  bool ended = false;
  int32_t index = 0;
  bool have_index = false;
  TypedValue pair{};
  try {
    while (!ended && filer->readPair(&pair) == StatusOk) {
      if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
        // The pair belongs to whatever follows this entity's data, so it is handed back for the
        // next reader.
        filer->pushBack();
        break;
      }
      switch (pair.code) {
        case kGroupKind:
          kind = pair.value.int16;
          report_kind(kind);
          break;
        // A repeated size group starts the block afresh and drops the bytes gathered before it.
        case kGroupSize:
          announced = static_cast<uint32_t>(pair.value.int32);
          have_size = true;
          offset = 0;
          block.clear();
          break;
        case kGroupItem:
          index = pair.value.int32;
          have_index = true;
          break;
        case kGroupChunk: {
          const uint32_t length = pair.value.chunk.length;
          // The 64-bit offset keeps the sum from wrapping, so a chunk reaching past the announced
          // size is dropped and not copied.
          if (have_size && offset + length <= announced && pair.value.chunk.data) {
            if (block.size() < offset + length) block.resize(static_cast<size_t>(offset + length), 0);
            std::memcpy(block.data() + offset, pair.value.chunk.data, length);
          }
          // Advances for dropped chunks too, which keeps later ones in place. With 40 bytes
          // announced and a first chunk of 32 without data, the next 8 bytes still land at 32 to
          // 39.
          offset += length;
          break;
        }
        case kGroupEndText: {
          const char* text = pair.value.text ? pair.value.text : "";
          if (std::strcmp(text, kEmbeddedDataFileEndText) != 0 && std::strcmp(text, kEmbeddedDataMemoryEndText) != 0)
            report_assertion("embedded data end text", __FILE__, __LINE__);
          // An unexpected text is reported but ends the data all the same.
          ended = true;
          break;
        }
        default: break;
      }
    }
    // Bytes the chunks covered within the announced size; a gap left by a dropped chunk is zero.
    if (have_size) block.resize(static_cast<size_t>(std::min<uint64_t>(announced, offset)), 0);
  } catch (const std::bad_alloc&) {
    return filer->reportError(StatusOutOfMemory, "embedded data block");
  }
  if (filer->status() != StatusOk) return filer->status();
  // The change is announced only after the whole input was read, so a failed read leaves this
  // class's fields untouched.
  const Status announced_change = beginModify(1, 1, kUndoKindImage);
  if (announced_change != StatusOk) return announced_change;
  kind_ = kind;
  // Must come before loadItem, which builds the item from block_. Without a size group the earlier
  // block stays.
  if (have_size) block_.swap(block);
  // An index takes precedence over building an item from the block. Data that stopped without an
  // end text builds none.
  if (have_index) {
    setItem(embedded_item_at(static_cast<uint32_t>(index)));
  } else if (ended) {
    loadItem();
  }
  return filer->status();
}

// ---- The facade ---------------------------------------------------------------------------

EmbeddedDataEntityFacade::EmbeddedDataEntityFacade() : EntityFacade(0) {
  // When the allocation fails the facade is left without an implementation;
  // create_entity_facade_apart tests for this and deletes the facade.
  void* memory = object_alloc(sizeof(EmbeddedDataEntityImpl));
  if (memory) bind_impl(this, new (memory) EmbeddedDataEntityImpl(this));
}
// The caller supplies memory large enough and suitably aligned for the implementation; it is not
// tested for null here.
EmbeddedDataEntityFacade::EmbeddedDataEntityFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) EmbeddedDataEntityImpl(this));
}
EmbeddedDataEntityFacade::EmbeddedDataEntityFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) EmbeddedDataEntityImpl(this, BuiltForReading{}));
}
RuntimeClass* EmbeddedDataEntityFacade::isA() const { return g_embedded_data_entity_class_desc; }
EmbeddedDataEntityImpl* EmbeddedDataEntityFacade::embeddedImpl() const {
  // The cast is unchecked and relies on the constructors above binding only this implementation
  // class.
  return static_cast<EmbeddedDataEntityImpl*>(heldImpl());
}

EmbeddedItem* EmbeddedDataEntityFacade::liveObject() const {
  EmbeddedDataEntityImpl* impl = embeddedImpl();
  if (!impl) return nullptr;
  // Runs before item() so that a first request can create the item; the result is still null
  // without a host.
  impl->ensureItem();
  return impl->item();
}

void EmbeddedDataEntityFacade::setLiveObject(EmbeddedItem* item) {
  if (EmbeddedDataEntityImpl* impl = embeddedImpl()) impl->setItem(item);
}

Status EmbeddedDataEntityFacade::entityQueryB(intptr_t word) const {
  EntityImpl* impl = entityImplForWrite();
  return impl ? impl->objectHook(word) : StatusNullObject;
}

RuntimeObject* create_embedded_data_entity_facade() {
  return create_entity_facade<EmbeddedDataEntityFacade, EmbeddedDataEntityImpl>();
}

}  // namespace tracery
