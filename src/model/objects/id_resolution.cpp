#include "model/objects/id_resolution.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "foundation/base_services.h"
#include "model/objects/display_link.h"
#include "store/handle_table.h"
#include "model/objects/loaded_record.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

// Reports an unexpected status through the status check, with the status's text.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

constexpr int kIdStateInFile = 1;
constexpr int kIdStatePagedToFile = 2;
constexpr int kIdStatePagedToMemory = 3;

}  // namespace

Status resolve_id(IdEntry* id, DbObjectFacade** out) {
  if (!id) return StatusNullId;
  IdEntry* entry = final_id_entry(id);
  if (!entry) {
    *out = nullptr;
    return StatusNullId;
  }
  if (entry->flags & kIdResident) {
    *out = static_cast<DbObjectFacade*>(entry->target);
    return StatusOk;
  }
  *out = nullptr;
  const int state = entry->flags & kIdStorageMask;
  if (state == kIdStateInFile) {
    const auto position = static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
    Status status = load_object_from_file(entry, position, out);
    if (status == StatusOk) {
      TR_ASSERT(entry->flags & kIdResident);
      // A pageable object comes back closed: the pager may take it again.
      PersistentObject* impl = persistent_impl_of(*out);
      if (impl && (impl->flags() & kObjPageable) && g_pager_hooks.release) g_pager_hooks.release(impl, 0);
    }
    return status;
  }
  // A paged-out object comes back from its image in a page file (state 2) or in page blocks in
  // memory (state 3).
  if (state == kIdStatePagedToFile || state == kIdStatePagedToMemory) return page_in_object(entry, out);
  report_formatted("id entry %p: object in storage state %d cannot be loaded", static_cast<void*>(entry), state);
  return StatusOk;
}

Status open_by_id(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id(id, &object);
  if (status != StatusOk) return status;
  if (!object) return StatusNoObject;
  *out = object;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return StatusNoObject;
  return impl->open(mode, flag, internal);
}

Status open_by_id_live(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal) {
  DbObjectFacade* object = nullptr;
  Status status = open_by_id(id, &object, mode, flag, internal);
  if (status != StatusOk) {
    if (object) *out = object;
    return status;
  }
  if (!(persistent_impl_of(object)->flags() & kObjEntity)) {
    Status closed = object->close();
    if (closed != StatusOk) check_call_result("object->close()", __FILE__, __LINE__, status_text(closed));
    *out = nullptr;
    return StatusNotAnEntity;
  }
  *out = object;
  return StatusOk;
}

// ---- Locking, forwarding and marks --------------------------------------------------------

DbObjectFacade* lock_id_entry(IdEntry* id) {
  IdEntry* entry = final_id_entry(id);
  if (!entry) return nullptr;
  TR_ASSERT(!(entry->flags & kIdLocked));
  DbObjectFacade* object = nullptr;
  if (entry->flags & kIdResident) {
    object = static_cast<DbObjectFacade*>(entry->target);
  } else {
    Status status = resolve_id(entry, &object);
    // A record that cannot be read stays in the file: that is damage of the drawing, which the
    // users of the object tell in their own words, not a fault of this call.
    if (status != StatusOk && !id_left_in_file(entry)) TR_REPORT_STATUS("resolve_id(entry, &object)", status);
  }
  if (!object) return nullptr;
  entry->flags |= kIdLocked;
  PersistentObject* impl = persistent_impl_of(object);
  if (impl && (impl->flags() & kObjPageable) && !impl->isOpen() && g_pager_hooks.use) g_pager_hooks.use(impl);
  return object;
}

void unlock_id_entry(IdEntry* id) {
  IdEntry* entry = final_id_entry(id);
  if (!entry) return;
  TR_ASSERT(entry->flags & kIdLocked);
  entry->flags &= ~kIdLocked;
  PersistentObject* impl =
      (entry->flags & kIdResident) ? persistent_impl_of(static_cast<DbObjectFacade*>(entry->target)) : nullptr;
  if (impl && (impl->flags() & kObjPageable) && !impl->isOpen() && g_pager_hooks.release)
    g_pager_hooks.release(impl, (entry->flags & kIdStorageMask) == 0 ? 1 : 0);
}

Status forward_id(IdEntry* id, IdEntry* target, int keep) {
  TR_ASSERT(id);
  TR_ASSERT(id != target);
  if (!id) return StatusNullId;
  if (id == target) return StatusInvalidInput;
  if (!target) {
    id->flags &= ~kIdForwarded;
    return StatusOk;
  }
  TR_ASSERT(!(target->flags & kIdForwarded));
  // A chain that led back to id would never end.
  if (final_id_entry(target) == id) return StatusInvalidInput;

  // An id that is forwarded already names no object of its own: only its target changes.
  DbObjectFacade* object = nullptr;
  if (!(id->flags & kIdForwarded)) {
    const bool unloaded = !(id->flags & kIdResident) && (id->flags & kIdStorageMask) == kIdStateInFile;
    if (!unloaded || (id->flags & kIdHasObservers)) {
      Status status = open_by_id(id, &object, 2, 1, 1);
      if (status == StatusNoObject) {
        object = nullptr;
      } else if (status != StatusOk) {
        return status;
      }
    }
  }
  if (object) {
    PersistentObject* impl = persistent_impl_of(object);
    int was_writable = 0;
    Status status = impl->notifyToWrite(&was_writable);
    if (status != StatusOk) TR_REPORT_STATUS("impl->notifyToWrite(&was_writable)", status);
    if (was_writable) TR_ASSERT(impl->isWriteEnabled());
    // The whole image, so that the undo of the forwarding can make the object again.
    impl->beginModify(1, 1, kUndoKindForward);
    impl->commitUndoRecord();
    status = impl->writeToNotify(was_writable);
    if (status != StatusOk) TR_REPORT_STATUS("impl->writeToNotify(was_writable)", status);
    status = impl->close();
    if (status != StatusOk) TR_REPORT_STATUS("impl->close()", status);
    // The id passes to the target: the old object keeps no entry, so that neither its
    // destruction nor a later use reaches the target's object through the forwarding.
    impl->detachIdEntry();
    if (!keep) delete_runtime_object(object);
  }
  id->target = target;
  id->flags |= kIdForwarded;
  return StatusOk;
}

Status unforward_id(IdEntry* id, DbObjectFacade* object) {
  if (!id || !(id->flags & kIdForwarded)) {
    report_assertion("id->flags & kIdForwarded", __FILE__, __LINE__);
    return StatusNotForwarded;
  }
  if (!object) {
    report_assertion("object", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  // The entry is resident with no object until the object that takes it back attaches.
  id->flags &= ~(kIdForwarded | kIdStorageMask);
  id->flags |= kIdModified | kIdResident;
  id->target = nullptr;
  return StatusOk;
}

Status set_id_mark(IdEntry* id, int on) {
  IdEntry* entry = final_id_entry(id);
  if (!entry) return StatusNullId;
  if (on) {
    entry->flags |= kIdSubentityMark;
  } else {
    entry->flags &= ~kIdSubentityMark;
  }
  return StatusOk;
}

// ---- Entities through their ids -----------------------------------------------------------

LayerIndexOfEntity g_layer_index_of_entity = nullptr;
uint32_t g_default_display_words[2] = {0, 0};

namespace {

EntityImpl* entity_impl_of(DbObjectFacade* object) {
  if (!object) return nullptr;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl || !(impl->flags() & kObjEntity)) return nullptr;
  return static_cast<EntityImpl*>(impl);
}

uint8_t display_kind_of(DbObjectFacade* object, EntityImpl* entity) {
  if (entity->isComplexEntity()) return kDisplayKindComplex;
  if (entity->flags() & kObjDisplayFlagged) return kDisplayKindFlagged;
  if (sequence_end_class_desc() && is_kind_of(object, sequence_end_class_desc())) return kDisplayKindSequenceEnd;
  return 0;
}

}  // namespace

EntityImpl* entity_of_id(IdEntry* id) {
  DbObjectFacade* object = nullptr;
  if (resolve_id(id, &object) != StatusOk) return nullptr;
  return entity_impl_of(object);
}

DisplayLink* entity_display_record(IdEntry* id) {
  EntityImpl* entity = entity_of_id(id);
  if (!entity) {
    report_assertion("entity_of_id(id)", __FILE__, __LINE__);
    return nullptr;
  }
  return entity->displayEntry();
}

Status get_entity_display_info(IdEntry* id, EntityDisplayInfo* info, DbObjectFacade** out_object, int already_open) {
  DbObjectFacade* object = nullptr;
  bool opened_here = false;
  if (already_open) {
    Status status = resolve_id(id, &object);
    if (status != StatusOk) TR_REPORT_STATUS("resolve_id(id, &object)", status);
    if (!object) return status != StatusOk ? status : StatusNoObject;
  } else {
    Status status = open_by_id_live(id, &object, 0, 1, 0);
    if (status != StatusOk) return status;
    opened_here = true;
  }
  EntityImpl* entity = entity_impl_of(object);
  if (!entity) {
    // Only an object resolved without opening can get here.
    report_assertion("persistent_impl_of(object)->flags() & kObjEntity", __FILE__, __LINE__);
    return StatusNotAnEntity;
  }

  *info = EntityDisplayInfo();
  const uint8_t kind = display_kind_of(object, entity);
  info->flags = kind;
  if (entity->isErased()) info->flags |= kDisplayInfoErased;
  info->layer_index = g_layer_index_of_entity ? g_layer_index_of_entity(object) : 0;
  if (kind == kDisplayKindSequenceEnd) info->owner = entity->ownerId();

  info->words[0] = g_default_display_words[0];
  info->words[1] = g_default_display_words[1];
  if (const DisplayLink* link = entity->displayEntry()) {
    info->sheet_position = link->sheet_position;
    if (link->isLong()) {
      TR_ASSERT(kind != kDisplayKindFlagged && kind != kDisplayKindSequenceEnd);
      const auto* long_link = static_cast<const LongDisplayLink*>(link);
      info->words[0] = long_link->word2 & ~1u;
      info->words[1] = long_link->word3 & ~1u;
      if (long_link->word2 & 1u) info->flags |= kDisplayInfoFirstBit;
      if (long_link->word3 & 1u) info->flags |= kDisplayInfoSecondBit;
      if (link->flags & kLinkRecordFlag) info->flags |= kDisplayInfoRecordFlag;
      if (link->flags & kLinkInfoFlag) info->flags |= kDisplayInfoLinkFlag;
    }
  }

  if (out_object) {
    *out_object = object;
  } else if (opened_here) {
    Status closed = object->close();
    TR_ASSERT(closed == StatusOk);
  }
  return StatusOk;
}

void set_entity_display_info(IdEntry* id, const EntityDisplayInfo* info) {
  const uint8_t kind = info->flags & kDisplayKindMask;
  if (kind != 0 && kind != kDisplayKindComplex) return;
  DisplayLink* link = entity_display_record(id);
  if (!link || !link->isLong()) {
    report_assertion("link && link->isLong()", __FILE__, __LINE__);
    return;
  }
  auto* long_link = static_cast<LongDisplayLink*>(link);
  TR_ASSERT(!(info->words[0] & 1u));
  TR_ASSERT(!(info->words[1] & 1u));
  long_link->word2 = (info->words[0] & ~1u) | ((info->flags & kDisplayInfoFirstBit) ? 1u : 0u);
  long_link->word3 = (info->words[1] & ~1u) | ((info->flags & kDisplayInfoSecondBit) ? 1u : 0u);
  if (info->flags & kDisplayInfoLinkFlag) {
    link->flags |= kLinkInfoFlag;
  } else {
    link->flags &= ~kLinkInfoFlag;
  }
}

Status get_entity_extents(IdEntry* id, DisplayExtents* box) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id(id, &object);
  if (status != StatusOk) return status;
  EntityImpl* entity = entity_impl_of(object);
  if (!entity) return StatusNotAnEntity;
  read_link_extents(entity->displayEntry(), box);
  return StatusOk;
}

Status set_entity_extents(IdEntry* id, const DisplayExtents* box) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id(id, &object);
  if (status != StatusOk) return status;
  EntityImpl* entity = entity_impl_of(object);
  if (!entity) return StatusNotAnEntity;
  write_link_extents(entity->displayEntry(), box);
  return StatusOk;
}

// ---- Loading from the drawing file --------------------------------------------------------

DrawingFileReaderOf g_drawing_file_reader_of = nullptr;
ObjectRecordReader g_object_record_reader = nullptr;

int id_left_in_file(const IdEntry* id) {
  const IdEntry* entry = final_id_entry(const_cast<IdEntry*>(id));
  return entry && !(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == kIdStateInFile ? 1 : 0;
}

namespace {

Status load_record_at(IdEntry* id, int32_t position, Serializer* reader, DbObjectFacade** out) {
  Status status = reader->seek(position, 0);
  if (status != StatusOk) return status;
  if (!g_object_record_reader) return StatusFileNotAvailable;
  Handle64 handle_read;
  status = g_object_record_reader(reader, id, out, &handle_read);
  if (status != StatusOk) {
    keep_record_in_file(id, position);
    *out = nullptr;
    return status;
  }
  mark_record_in_file(id, position, persistent_impl_of(*out));
  return handle_read == id_entry_handle(id) ? status : StatusHandleMismatch;
}

}  // namespace

void keep_record_in_file(IdEntry* id, int32_t position) {
  // A record that could not be read stays in the file: every later use is refused with a
  // status again, and a save copies the record as it stands instead of losing the object.
  if (!(id->flags & kIdResident) || !id->target) {
    id->flags = static_cast<uint16_t>((id->flags & ~(kIdStorageMask | kIdResident)) | kIdStateInFile);
    id->target = reinterpret_cast<void*>(static_cast<intptr_t>(position));
  }
}

namespace {

// The settled flags of one cell: a forwarded cell keeps its flags.
inline uint16_t settled_flags(unsigned flags) {
  const unsigned not_loaded = (flags & kIdStorageMask) == 1 ? kIdStorageMask : 0u;
  const unsigned cleared = (flags & kIdForwarded) ? 0u : (kIdModified | not_loaded);
  return static_cast<uint16_t>(flags & ~cleared);
}

void settle_page_after_detach(IdPage* page) {
  IdEntry* const cells = page->cells;
  const int used = std::min(page->groups_used, kIdPageGroups) * kIdGroupEntries;
  int i = 0;
#if defined(__SSE2__)
  // Two cells at a time: the eight bytes from each cell's flags on (flags, offset and cell
  // number) side by side, worked on as 16-bit lanes of which only each half's first, the
  // flags, may change; the other bytes are stored back as they were.
  static_assert(sizeof(IdEntry) == 16 && offsetof(IdEntry, flags) == 8);
  const __m128i storage = _mm_set1_epi16(kIdStorageMask);
  const __m128i state_one = _mm_set1_epi16(1);
  const __m128i forwarded = _mm_set1_epi16(kIdForwarded);
  const __m128i storage_of_flags = _mm_set_epi16(0, 0, 0, kIdStorageMask, 0, 0, 0, kIdStorageMask);
  const __m128i modified_of_flags = _mm_set_epi16(0, 0, 0, kIdModified, 0, 0, 0, kIdModified);
  for (; i + 2 <= used; i += 2) {
    auto* a = reinterpret_cast<__m128i*>(&cells[i].flags);
    auto* b = reinterpret_cast<__m128i*>(&cells[i + 1].flags);
    const __m128i words = _mm_unpacklo_epi64(_mm_loadl_epi64(a), _mm_loadl_epi64(b));
    const __m128i not_loaded = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(words, storage), state_one), storage_of_flags);
    const __m128i kept = _mm_cmpeq_epi16(_mm_and_si128(words, forwarded), forwarded);
    const __m128i cleared = _mm_andnot_si128(kept, _mm_or_si128(not_loaded, modified_of_flags));
    const __m128i settled = _mm_andnot_si128(cleared, words);
    _mm_storel_epi64(a, settled);
    _mm_storel_epi64(b, _mm_unpackhi_epi64(settled, settled));
  }
#endif
  for (; i < used; ++i) cells[i].flags = settled_flags(cells[i].flags);
}

}  // namespace

void settle_entries_after_detach(HandleTable* table) {
  if (!table) return;
  for (IdPage* page = table->openPages(); page; page = page->next) settle_page_after_detach(page);
  for (IdPage* page = table->fullPages(); page; page = page->next) settle_page_after_detach(page);
}

Status load_object_from_file(IdEntry* id, int32_t position, DbObjectFacade** out) {
  HandleTable* table = handle_table_of_id(id);
  DatabaseFacade* database = table ? table->database() : nullptr;
  if (!database) return StatusNoDatabase;
  Serializer* reader = g_drawing_file_reader_of ? g_drawing_file_reader_of(database) : nullptr;
  if (!reader) return StatusNoFileSerializer;
  return load_record_at(id, position, reader, out);
}

Status load_object_with_reader(IdEntry* id, Serializer* reader, DbObjectFacade** out) {
  TR_ASSERT(!(id->flags & (kIdForwarded | kIdResident)) && (id->flags & kIdStorageMask) == kIdStateInFile);
  *out = nullptr;
  const auto position = static_cast<int32_t>(reinterpret_cast<intptr_t>(id->target));
  const Status status = load_record_at(id, position, reader, out);
  if (status == StatusOk) hand_loaded_to_pager(persistent_impl_of(*out));
  return status;
}

void reset_id_entry_state() {
  g_layer_index_of_entity = nullptr;
  g_default_display_words[0] = g_default_display_words[1] = 0;
  g_drawing_file_reader_of = nullptr;
  g_object_record_reader = nullptr;
}
TR_REGISTER_STATE_RESET(reset_id_entry_state, kResetRankDataModel)

}  // namespace tracery
