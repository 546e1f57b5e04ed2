#include "bridge/undo_replay.h"

#include "api/facade.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_filers.h"
#include "model/undo/undo_recorder.h"

namespace tracery {

namespace {

// Object id, form byte and length before the image.
constexpr uint32_t kObjectRecordHead = 8 + 1 + 4;

bool page_holds(const IdPage* page, uintptr_t address) {
  const auto first = reinterpret_cast<uintptr_t>(&page->cells[0]);
  const auto end = first + sizeof page->cells;
  return address >= first && address < end && (address - first) % sizeof(IdEntry) == 0;
}

bool list_holds(const IdPage* page, uintptr_t address) {
  for (int bound = 1 << 24; page && bound > 0; page = page->next, --bound)
    if (page_holds(page, address)) return true;
  return false;
}

uint32_t le_u32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

}  // namespace

bool is_current_database_id_entry(const void* address) {
  DatabaseImpl* database = database_impl_of(g_current_database);
  HandleTable* table = database ? database->handleTable() : nullptr;
  if (!table || !address) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  return list_holds(table->openPages(), at) || list_holds(table->fullPages(), at);
}

Status restore_object_from_undo(Stream* stream, uint32_t body_size, uint16_t tag) {
  if (!stream || body_size < kObjectRecordHead) return StatusStreamError;
  ObjectId id;
  uint8_t form = 0;
  if (read_undo_record_head(stream, &id, &form) != StatusOk) return StatusStreamError;
  uint8_t length_bytes[4];
  if (read_records(length_bytes, 1, sizeof length_bytes, stream) != sizeof length_bytes) return StatusStreamError;
  const uint32_t length = le_u32(length_bytes);
  if (form != kUndoFormBinary || length != body_size - kObjectRecordHead) return StatusStreamError;
  // The image needs at least its trailer (the start of its last record).
  if (length < 4) return StatusStreamError;
  IdEntry* entry = id.entry();
  if (!is_current_database_id_entry(entry)) return StatusNoObject;
  DbObjectFacade* object = nullptr;
  if (resolve_id(entry, &object) != StatusOk || !object) return StatusNoObject;
  PersistentObject* impl = object->persistentImpl();
  if (!impl || impl->isOpen()) {
    // An object held open elsewhere is not written into by the replay.
    return StatusNoObject;
  }
  if (stream_seek(stream, -4, 1) != 0) return StatusStreamError;
  UndoRecorder* recorder = undo_recorder_pool_acquire(tag);
  if (!recorder) return StatusOutOfMemory;
  Status status = recorder->load_from(stream);
  if (status == StatusOk) {
    recorder->setEntry(entry);
    status = impl->applyUndo(recorder);
    // An identity handed over to the object the record made is a replay done.
    if (status == StatusHandedOver) status = StatusOk;
    if (status != StatusOk) status = StatusStreamError;
    // A replay that broke off may leave the object open: it is closed, so that the drawing's
    // other users can open it.
    if (impl->isOpen()) object->close();
  } else {
    status = StatusStreamError;
  }
  undo_recorder_pool_release(recorder);
  return status;
}

}  // namespace tracery
