#include "bridge/entity_cursor.h"

#include "bridge/entity_append.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/ext_data_items.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

ObjectId g_current_entity_id;
ObjectId g_current_entity_id_shadow;
ObjectId g_borrowed_entity_id;
ObjectId g_model_space_block_id;
ObjectId g_sheet_space_block_id;
int g_show_spline_frame = 0;
ObjectIterator* g_entity_iterator = nullptr;
DbObjectFacade* g_detached_entity = nullptr;
int g_detached_entity_owned = 0;
ObjectId g_saved_detached_id;
int g_tagged_list_error = 0;
CursorHooks g_cursor_hooks;

namespace {

// Core types the walk tells apart.
constexpr int16_t kTypeBlockReference = 14;
constexpr int16_t kTypeAttribute = 16;
constexpr int16_t kTypeSequenceEnd = 17;
constexpr int16_t kTypePolyline = 19;
constexpr int16_t kTypeVertex = 20;

ObjectIterator& shared_iterator() {
  if (!g_entity_iterator) g_entity_iterator = new ObjectIterator();
  return *g_entity_iterator;
}

// Whether an object is an entity facade depends on its dynamic type alone, and the filing asks
// it of every entity of a drawing, nearly all of one or two types: the answer for the last type
// asked is kept, the cast itself made only for a type not seen last.
const std::type_info* g_entity_cast_type = nullptr;
bool g_entity_cast_answer = false;

EntityFacade* entity_facade_of(DbObjectFacade* object) {
  if (!object) return nullptr;
  const std::type_info* type = &typeid(*object);
  if (type != g_entity_cast_type) {
    g_entity_cast_answer = dynamic_cast<EntityFacade*>(object) != nullptr;
    g_entity_cast_type = type;
  }
  return g_entity_cast_answer ? static_cast<EntityFacade*>(object) : nullptr;
}

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// The text of an unreadable entity's notice, from the catalogue (one %s: the handle).
void tell_unreadable(IdEntry* entry) {
  const Handle64 handle = id_entry_handle(entry);
  char name[24];
  format_text(name, sizeof name, "%llX",
              static_cast<unsigned long long>((uint64_t{handle.highWord()} << 32) | handle.lowWord()));
  const char* text = lookup_message(kCursorMessageGroup, kCursorMessageUnreadable);
  if (text && format_has_one_conversion(text, 's')) {
    print_message(text, name);
    print_message("\n");
  } else {
    print_message("Object %s cannot be read: the drawing is damaged there.\n", name);
  }
}

[[noreturn]] void cursor_fatal(int code) {
  const char* text = lookup_message(kCursorMessageGroup, code);
  fatal_error("%s (%d)", text && *text ? text : "The drawing cannot be walked", code);
}

DbObjectFacade* object_of_id(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || resolve_id(id.entry(), &object) != StatusOk) return nullptr;
  return object;
}

int entry_is_erased(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

EntityListOwner* owner_interface(DbObjectFacade* object) { return list_owner_of(object); }

const EntityList* sub_entity_list(DbObjectFacade* object) {
  EntityListOwner* owner = owner_interface(object);
  return owner ? owner->ownedEntityList() : nullptr;
}

bool is_space(ObjectId owner) {
  return !owner.isNull() && (owner == g_model_space_block_id || owner == g_sheet_space_block_id);
}

// The iterator's current id (or marker id); null when it is done, without asking it (an
// iterator started on a list that is not in a database yet answers nothing).
ObjectId iterator_current(const ObjectIterator* iterator) {
  return iterator->done() ? kNullId : iterator->current();
}

}  // namespace

int entity_unreadable(ObjectId id) {
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  if (!entry || (entry->flags & kIdResident)) return 0;
  if (entry->flags & kIdUnreadable) return 1;
  if (!id_left_in_file(entry)) return 0;
  // Not read yet: reading it now settles the question (a record that reads is kept in memory).
  DbObjectFacade* object = nullptr;
  if (resolve_id(entry, &object) == StatusOk && object) return 0;
  if (!id_left_in_file(entry)) return 0;
  entry->flags |= kIdUnreadable;
  tell_unreadable(entry);
  return 1;
}

namespace {

void start_on_space(ObjectIterator* iterator, ObjectId space, int from_end) {
  iterator->startOnId(space, from_end);
}

// Restarts the iterator on the sub-entity list of its owner (on a marker) or of its current
// entity; 1 when that list yields an entity.
int iterator_enter_list(ObjectIterator* iterator, int from_end, int skip) {
  const ObjectId owner = iterator->state() != 0 ? iterator->owner() : iterator_current(iterator);
  const EntityList* list = sub_entity_list(object_of_id(owner));
  if (!list) return 0;
  ObjectIterator inner;
  inner.start(list, from_end);
  if (from_end) {
    if (inner.step(1, skip).isNull()) return 0;
  } else {
    if (skip && !iterator_current(&inner).isNull() && entry_is_erased(inner.current())) inner.step(0, 1);
    if (inner.done()) return 0;
  }
  *iterator = inner;
  return 1;
}

void iterator_leave_to_owner(DbObjectFacade* owner, ObjectIterator* iterator) {
  EntityListOwner* list_owner = owner_interface(owner);
  const ObjectId begin = list_owner ? list_owner->beginMarkerId() : kNullId;
  if (!begin.isNull()) {
    iterator->seek(begin);
    return;
  }
  ObjectId id;
  iterator->seek(*owner->objectId(&id));
}

// After a backward step onto an entity: its end marker first, else the last of its
// sub-entities.
void settle_backward_on(ObjectIterator* iterator) {
  DbObjectFacade* object = object_of_id(iterator->current());
  if (!object) cursor_fatal(kCursorFatalNoObjectBackward);
  EntityListOwner* list_owner = owner_interface(object);
  const ObjectId end = list_owner ? list_owner->endMarkerId() : kNullId;
  if (!end.isNull()) {
    iterator->seek(end);
    return;
  }
  if (!iterator_enter_list(iterator, 1, 0)) iterator_leave_to_owner(object, iterator);
}

// Keeps an owner's object in memory while a step reads its list (its entry locked, unless it
// already is).
class OwnerLock {
 public:
  explicit OwnerLock(ObjectId id) : entry_(id.isNull() ? nullptr : final_id_entry(id.entry())) {
    if (entry_ && !(entry_->flags & kIdLocked)) {
      object_ = lock_id_entry(entry_);
      locked_here_ = (entry_->flags & kIdLocked) != 0;
    } else {
      object_ = object_of_id(id);
    }
  }
  ~OwnerLock() {
    if (locked_here_ && (entry_->flags & kIdLocked)) unlock_id_entry(entry_);
  }
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;
  DbObjectFacade* object() const { return object_; }

 private:
  IdEntry* entry_;
  DbObjectFacade* object_ = nullptr;
  bool locked_here_ = false;
};

int step_backward(ObjectIterator* iterator) {
  const int state = iterator->state();
  if (state == 2) {
    const OwnerLock lock(iterator->owner());
    DbObjectFacade* owner = lock.object();
    TR_ASSERT(owner);
    if (!owner) return 0;
    if (!iterator_enter_list(iterator, 1, 0)) iterator_leave_to_owner(owner, iterator);
    return 1;
  }
  if (state == 1) {
    TR_ASSERT(!iterator->owner().isNull() && !is_space(iterator->owner()));
    return 0;
  }
  const ObjectId owner = iterator->owner();
  if (owner.isNull()) return 0;
  if (!iterator->step(1, 0).isNull()) {
    settle_backward_on(iterator);
    return 1;
  }
  if (owner.isNull() || owner == g_model_space_block_id) return 0;
  if (owner == g_sheet_space_block_id) {
    start_on_space(iterator, g_model_space_block_id, 1);
    if (iterator->step(1, 0).isNull()) return 0;
    settle_backward_on(iterator);
    return 1;
  }
  const OwnerLock lock(owner);
  DbObjectFacade* owner_object = lock.object();
  if (!owner_object) return 0;
  iterator_leave_to_owner(owner_object, iterator);
  return 1;
}

// The spatial-index links a long display link keeps, with their low bits, into the record: as
// store_core_record_links writes them.
void read_long_link_words(const LongDisplayLink* long_link, EntityCoreRecord* record) {
  if (long_link->word2 & 1u) record->flags |= kCoreLinkABit;
  if (long_link->word3 & 1u) record->flags |= kCoreLinkBBit;
  record->link_a = long_link->word2 & ~1u;
  record->link_b = long_link->word3 & ~1u;
}

// Fills the record from an open entity.
void fill_core_record(DbObjectFacade* object, EntityCoreRecord* record) {
  *record = EntityCoreRecord{};
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return;
  auto* entity = (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl) : nullptr;
  const ObjectId owner = impl->ownerId();
  if (g_sequence_end_class_desc && is_kind_of(object, g_sequence_end_class_desc)) {
    record->flags = kCoreSequenceEndMarker;
    record->owner = owner;
  } else if (entity && entity->isComplexEntity()) {
    record->flags = kCoreSequenceComplex;
  } else if (!owner.isNull() && !is_space(owner)) {
    // An entity owned by an entity (a vertex of its polyline) is answered without the class search.
    DbObjectFacade* owner_object = object_of_id(owner);
    const PersistentObject* owner_impl = persistent_impl_of(owner_object);
    if ((owner_impl && (owner_impl->flags() & kObjEntity)) || !is_kind_of(owner_object, g_block_record_class_desc))
      record->flags = kCoreSequenceSubEntity;
  }
  if (impl->isErased()) record->flags |= kCoreErased;
  if (entity) {
    if (const DisplayLink* link = entity->displayEntry()) {
      if (link->flags & kLinkInfoFlag) record->flags |= kCoreIndexFlag;
      if (link->flags & kLinkRecordFlag) record->flags |= kCoreDisplayFlag;
      record->display_word = link->sheet_position;
      if (link->isLong()) read_long_link_words(static_cast<const LongDisplayLink*>(link), record);
    }
  }
}

}  // namespace

// ---- Making current and reading -----------------------------------------------------------

void open_entity_as_current(ObjectId id, EntityCoreRecord* record) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 1);
  // An entity whose record cannot be read has been told to the user in their words already.
  if (opened != StatusOk && !entity_unreadable(id)) report_if_failed("open the entity for read", opened);
  if (opened != StatusOk) object = nullptr;
  if (object) {
    fill_core_record(object, record);
  } else {
    *record = EntityCoreRecord{};
  }
  if (record == &g_current_entity_core) {
    const EntityCoreRecord read = *record;
    close_current_entity();
    g_current_entity_core = read;
    g_current_entity.object = object;
    g_current_entity.id = object ? id : kNullId;
    g_current_entity_id = object ? id : kNullId;
    g_current_entity_id_shadow = g_current_entity_id;
    g_current_entity.type = 0;
    g_saved_detached_id = kNullId;
  } else if (object) {
    report_if_failed("close the entity", object->close());
  }
}

void read_core_record_of(DbObjectFacade* object, EntityCoreRecord* record) { fill_core_record(object, record); }

ObjectId load_entity_record(ObjectId id, EntityCoreRecord* record) {
  open_entity_as_current(id, record);
  // The record of an entity that cannot be read says nothing: no id comes back for it.
  return entity_unreadable(id) ? kNullId : id;
}

void reread_current_entity() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  if (!object->isWriteEnabled()) {
    const Status downgraded = object->downgradeOpen();
    // Open for read only, as the cursor keeps its entity: the downgrade has nothing to do.
    TR_ASSERT(downgraded == StatusNotOpenForWrite);
  }
  PersistentObject* impl = persistent_impl_of(object);
  g_current_entity.type = impl ? static_cast<int16_t>(impl->storeToCoreRecord()) : 0;
}

ObjectId current_entity_id() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (object) {
    ObjectId id;
    TR_ASSERT(*object->objectId(&id) == g_current_entity_id);
  }
  return g_current_entity_id;
}

Status close_current_entity() {
  TR_ASSERT(g_borrowed_entity_id.isNull());
  DbObjectFacade* object = g_current_entity.object;
  if (!object) {
    TR_ASSERT(g_current_entity_id.isNull());
    g_current_entity_id = kNullId;
    return StatusOk;
  }
  ObjectId id;
  TR_ASSERT(*object->objectId(&id) == g_current_entity_id);
  if (id.isNull()) {
    // A detached object belongs to no database: releasing it deletes it when the cursor owns it.
    TR_ASSERT(object == g_detached_entity);
    TR_ASSERT(g_detached_entity_owned);
    if (object == g_detached_entity && g_detached_entity_owned) delete_runtime_object(object);
    g_detached_entity = nullptr;
    g_detached_entity_owned = 0;
  } else {
    TR_ASSERT(!object->isWriteEnabled());
    report_if_failed("close the current entity", object->close());
  }
  g_current_entity.object = nullptr;
  g_current_entity_id = kNullId;
  return StatusOk;
}

Status set_current_entity(DbObjectFacade* object, const EntityCoreRecord* record) {
  TR_ASSERT(object && record);
  if (!object || !record) return StatusNullObject;
  if (!g_borrowed_entity_id.isNull()) {
    TR_ASSERT(g_current_entity.object && g_current_entity_id == g_borrowed_entity_id);
  } else {
    close_current_entity();
  }
  ObjectId id;
  object->objectId(&id);
  g_borrowed_entity_id = id;
  g_current_entity_id = id;
  g_current_entity_id_shadow = id;
  g_current_entity.object = object;
  g_current_entity.id = id;
  g_current_entity_core = *record;
  g_current_entity.type = 0;
  g_saved_detached_id = kNullId;
  return StatusOk;
}

void release_borrowed_entity() {
  if (g_borrowed_entity_id.isNull()) return;
  TR_ASSERT(g_borrowed_entity_id == g_current_entity_id);
  g_borrowed_entity_id = kNullId;
  g_current_entity_id = kNullId;
  g_current_entity.object = nullptr;
}

int current_entity_sequence_kind() {
  const int type = std::abs(g_current_entity.type);
  if (type == kTypeBlockReference || type == kTypePolyline) {
    return (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex ? 1 : 0;
  }
  if (type == kTypeAttribute || type == kTypeVertex) return 2;
  if (type == kTypeSequenceEnd) return 3;
  return 0;
}

ObjectId* entity_block_id(ObjectId* out, ObjectId id) {
  *out = kNullId;
  DbObjectFacade* object = object_of_id(id);
  EntityFacade* entity = entity_facade_of(object);
  if (!entity) return out;
  const bool opened_here = !object->isOpen();
  if (opened_here) {
    const Status opened = open_object(&object, id, 0, 1);
    if (opened != StatusOk && !entity_unreadable(id)) report_if_failed("open the entity for read", opened);
    if (opened != StatusOk) return out;
  }
  entity->blockId(out);
  if (opened_here) report_if_failed("close the entity", object->close());
  return out;
}

int entity_in_sheet_space(ObjectId id) {
  TR_ASSERT(!id.isNull());
  ObjectId block;
  return !g_sheet_space_block_id.isNull() && *entity_block_id(&block, id) == g_sheet_space_block_id ? 1 : 0;
}

// ---- Walking ------------------------------------------------------------------------------

void rewind_entity_iterator() {
  ObjectIterator& iterator = shared_iterator();
  start_on_space(&iterator, g_model_space_block_id, 0);
  if (iterator.done()) start_on_space(&iterator, g_sheet_space_block_id, 0);
}

void set_entity_iterator_to_end() { start_on_space(&shared_iterator(), g_sheet_space_block_id, 1); }

int iterator_step_entity(ObjectIterator* iterator, int backward, int skip) {
  if (backward) {
    TR_ASSERT(!skip);
    return step_backward(iterator);
  }
  const ObjectId current = iterator_current(iterator);
  if (current.isNull()) {
    TR_ASSERT(iterator->owner() != g_model_space_block_id || g_model_space_block_id.isNull());
    return 0;
  }
  const int state = iterator->state();
  IdEntry* entry = final_id_entry(current.entry());
  const bool erased = entry && (entry->flags & kIdErased);
  // An entity that cannot be read has no sub-entities to enter: the walk goes on after it.
  const bool unreadable = state == 0 && entity_unreadable(current);
  if (!(skip && erased) && !unreadable && entry) {
    DbObjectFacade* object = object_of_id(current);
    auto* impl = object ? persistent_impl_of(object) : nullptr;
    const bool complex = impl && (impl->flags() & kObjEntity) && static_cast<EntityImpl*>(impl)->isComplexEntity();
    if (complex || (entry->flags & kIdSubentityMark) || (entry->flags & kIdStorageMask) == 1 || state != 0) {
      const bool lock_here = !(entry->flags & kIdLocked);
      if (lock_here) object = lock_id_entry(entry);
      if (!object) cursor_fatal(kCursorFatalNoObject);
      int answer = -1;
      if (state == 1) {
        if (iterator_enter_list(iterator, 0, skip)) answer = 1;
      } else if (state == 0) {
        EntityListOwner* list_owner = owner_interface(object);
        if (list_owner && !list_owner->beginMarkerId().isNull()) cursor_fatal(kCursorFatalBeginMarker);
        if (iterator_enter_list(iterator, 0, skip)) {
          answer = 1;
        } else if (list_owner && !list_owner->endMarkerId().isNull()) {
          iterator->seek(list_owner->endMarkerId());
          answer = 1;
        }
      }
      if (lock_here && (entry->flags & kIdLocked)) unlock_id_entry(entry);
      if (answer >= 0) return answer;
    }
  }
  if (iterator->state() == 2) {
    DbObjectFacade* marker = object_of_id(current);
    if (marker && g_block_end_class_desc && is_kind_of(marker, g_block_end_class_desc)) return 0;
    iterator->seek(iterator->owner());
  }
  iterator->step(0, skip);
  if (!iterator->done()) return 1;
  const ObjectId owner = iterator->owner();
  if (!is_space(owner)) {
    DbObjectFacade* owner_object = object_of_id(owner);
    EntityListOwner* list_owner = owner_interface(owner_object);
    if (list_owner && !list_owner->endMarkerId().isNull()) {
      iterator->seek(list_owner->endMarkerId());
      return 1;
    }
    if (dynamic_cast<EntityFacade*>(owner_object)) {
      iterator->seek(owner);
      iterator->step(0, skip);
    }
  }
  if (iterator->done() && owner == g_model_space_block_id) {
    start_on_space(iterator, g_sheet_space_block_id, 0);
    if (skip && !iterator_current(iterator).isNull() && entry_is_erased(iterator->current())) iterator->step(0, 1);
  }
  return 1;
}

int step_entity_iterator(int skip) {
  ObjectIterator& iterator = shared_iterator();
  if (iterator.done()) return 0;
  // Erased entities (when asked) and entities that cannot be read are passed over.
  while ((skip && entry_is_erased(iterator.current())) || (iterator.state() == 0 && entity_unreadable(iterator.current()))) {
    if (!iterator_step_entity(&iterator, 0, skip) || iterator.done()) return 0;
  }
  const ObjectId id = iterator.current();
  open_entity_as_current(id, &g_current_entity_core);
  iterator_step_entity(&iterator, 0, skip);
  return 1;
}

int next_entity_scan(int, int skip) {
  do {
    if (!step_entity_iterator(skip)) return 1;
    reread_current_entity();
  } while (std::abs(g_current_entity.type) == kTypeVertex && (g_current_entity.vertex_flags & kFrameControlVertex) &&
           g_show_spline_frame == 0);
  return 0;
}

int next_entity() { return next_entity_scan(1, 1); }

int next_entity_skipping() { return next_entity_scan(0, 1); }

int next_entity_unskipped() { return next_entity_scan(1, 0); }

int advance_entity_iterator() { return step_entity_iterator(1) ? 0 : -1; }

void seek_current_entity(ObjectId id) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  if (entity_unreadable(id)) {
    // Damage of the drawing, told to the user already: no entity is current, the walk is left
    // where it was.
    close_current_entity();
    g_current_entity_core = EntityCoreRecord{};
    return;
  }
  shared_iterator().seek(id);
  if (next_entity_scan(1, 0)) cursor_fatal(kCursorFatalNoEntity);
  TR_ASSERT(g_current_entity_id == id);
}

void make_entity_current(ObjectId id) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  PersistentObject* impl = persistent_impl_of(object_of_id(id));
  // Only a live-or-erased entity of a space or a complex entity's header: the seek's walk step
  // would treat nothing else differently, but sub-entities and failures keep its exact path.
  if (impl && (impl->flags() & kObjEntity) && is_space(impl->ownerId())) {
    open_entity_as_current(id, &g_current_entity_core);
    if (g_current_entity_id == id) {
      reread_current_entity();
      return;
    }
  }
  seek_current_entity(id);
}

int make_entity_current_for_write(ObjectId id) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  TR_ASSERT(g_borrowed_entity_id.isNull());
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  if (!entry || (entry->flags & kIdErased)) return 0;
  DbObjectFacade* object = object_of_id(id);
  PersistentObject* impl = persistent_impl_of(object);
  // Model space only: the viewport entities, which a pass passes over, lie in sheet space.
  if (!impl || (impl->flags() & (kObjHasObservers | kObjEntity)) != kObjEntity) return 0;
  if (g_model_space_block_id.isNull() || impl->ownerId() != g_model_space_block_id) return 0;
  if (static_cast<EntityImpl*>(impl)->isComplexEntity()) return 0;
  close_current_entity();
  // The entity being open already (for read by another holder, or for write) refuses the open.
  DbObjectFacade* opened = nullptr;
  if (open_by_id(id.entry(), &opened, 1, 1, 1) != StatusOk) return 0;
  TR_ASSERT(opened == object);
  fill_core_record(object, &g_current_entity_core);
  g_current_entity.object = object;
  g_current_entity.id = id;
  g_current_entity_id = id;
  g_current_entity_id_shadow = id;
  g_saved_detached_id = kNullId;
  g_current_entity.type = static_cast<int16_t>(impl->storeToCoreRecord());
  return 1;
}

void place_iterator_after(ObjectId id) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  ObjectIterator& iterator = shared_iterator();
  iterator.seek(id);
  iterator_step_entity(&iterator, 0, 0);
}

ObjectId seek_and_load_entity(ObjectId id, EntityCoreRecord* record) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  ObjectIterator& iterator = shared_iterator();
  iterator.seek(id);
  iterator_step_entity(&iterator, 0, 0);
  return load_entity_record(id, record);
}

EntityPosition entity_iterator_position() {
  ObjectIterator& iterator = shared_iterator();
  // A position on an entity that cannot be read could not be sought again: the walk passes over
  // it anyway, so the position is taken after it.
  while (iterator.state() == 0 && !iterator_current(&iterator).isNull() && entity_unreadable(iterator.current()))
    if (!iterator_step_entity(&iterator, 0, 0)) break;
  const ObjectId current = iterator_current(&iterator);
  if (!current.isNull()) {
    const auto word = reinterpret_cast<uintptr_t>(current.entry());
    TR_ASSERT((word & kPositionTagMask) == 0);
    return word | kPositionOn;
  }
  ObjectIterator copy = iterator;
  if (iterator_step_entity(&copy, 1, 0) && !iterator_current(&copy).isNull()) {
    const auto word = reinterpret_cast<uintptr_t>(copy.current().entry());
    TR_ASSERT((word & kPositionTagMask) == 0);
    return word | kPositionAfter;
  }
  return reinterpret_cast<uintptr_t>(iterator.owner().entry()) | kPositionStart;
}

void set_entity_iterator(EntityPosition position) {
  ObjectIterator& iterator = shared_iterator();
  if (position == 0) {
    rewind_entity_iterator();
    return;
  }
  const ObjectId id(reinterpret_cast<IdEntry*>(position & ~kPositionTagMask));
  switch (position & kPositionTagMask) {
    case kPositionOn: iterator.seek(id); break;
    case kPositionAfter:
      TR_ASSERT(!id.isNull());
      if (id.isNull()) return;
      iterator.seek(id);
      iterator_step_entity(&iterator, 0, 0);
      break;
    case kPositionStart: start_on_space(&iterator, id, 0); break;
    default: cursor_fatal(kCursorFatalBadPosition);
  }
}

SavedCursorState* new_entity_walker() {
  TR_ASSERT(g_borrowed_entity_id.isNull());
  auto* state = new (std::nothrow) SavedCursorState;
  if (!state) return nullptr;
  state->entity = g_current_entity;
  state->core = g_current_entity_core;
  state->position = entity_iterator_position();
  state->current_id = g_current_entity_id;
  state->saved_detached_id = g_saved_detached_id;
  DbObjectFacade* object = g_current_entity.object;
  if (!object) {
    TR_ASSERT(g_current_entity_id.isNull());
  } else {
    ObjectId id;
    TR_ASSERT(*object->objectId(&id) == g_current_entity_id);
    TR_ASSERT((object == g_detached_entity) == g_current_entity_id.isNull());
    state->object = object;
    if (object == g_detached_entity) {
      // The detached object stays open and is handed back on restore; the inner walk must not
      // release it.
      state->detached = 1;
      state->detached_owned = g_detached_entity_owned ? 1 : 0;
      g_detached_entity = nullptr;
      g_detached_entity_owned = 0;
    }
  }
  g_current_entity.type = 0;
  g_current_entity.object = nullptr;
  // The texts and the extended data belong to the saved record now: the inner walk fills the
  // record with its own, which are freed before the saved ones come back.
  for (char** slot : {&g_current_entity.text, &g_current_entity.prompt, &g_current_entity.tag,
                      &g_current_entity.annotation_text, &g_current_entity.block_names[0],
                      &g_current_entity.block_names[1]})
    *slot = nullptr;
  g_current_entity.extended_data = nullptr;
  g_current_entity_id = kNullId;
  g_saved_detached_id = kNullId;
  return state;
}

void delete_entity_walker(SavedCursorState* state) {
  if (!state) return;
  close_current_entity();
  free_entity_texts(g_current_entity);
  if (g_current_entity.extended_data && g_current_entity.extended_data != state->entity.extended_data)
    delete_runtime_object(g_current_entity.extended_data);
  g_current_entity.extended_data = nullptr;
  set_entity_iterator(state->position);
  g_current_entity_id = state->current_id;
  g_current_entity_id_shadow = state->current_id;
  g_saved_detached_id = state->saved_detached_id;
  g_current_entity = state->entity;
  g_current_entity_core = state->core;
  g_current_entity.object = state->object;
  if (state->object) {
    ObjectId id;
    TR_ASSERT(*state->object->objectId(&id) == state->current_id);
  }
  if (state->detached) {
    TR_ASSERT(state->current_id.isNull());
    g_detached_entity = state->object;
    g_detached_entity_owned = state->detached_owned;
  }
  delete state;
}

ObjectId load_entity_record_at(ObjectId id, ObjectId* out, EntityCoreRecord* record) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  *out = kNullId;
  ObjectIterator iterator;
  iterator.seek(id);
  iterator_step_entity(&iterator, 0, 0);
  const ObjectId next = iterator_current(&iterator);
  if (next.isNull()) return kNullId;
  *out = next;
  return load_entity_record(next, record);
}

ObjectId load_entity_at_iterator(ObjectId* out, EntityCoreRecord* record) {
  ObjectIterator& iterator = shared_iterator();
  if (iterator.done()) return kNullId;
  const ObjectId id = iterator.current();
  TR_ASSERT(!id.isNull());
  if (id.isNull()) return kNullId;
  iterator_step_entity(&iterator, 0, 0);
  *out = id;
  return load_entity_record(id, record);
}

ObjectId load_previous_entity(ObjectId* out, EntityCoreRecord* record) {
  ObjectIterator& iterator = shared_iterator();
  if (!iterator_step_entity(&iterator, 1, 0)) return kNullId;
  const ObjectId id = iterator_current(&iterator);
  TR_ASSERT(!id.isNull());
  if (id.isNull()) return kNullId;
  *out = id;
  return load_entity_record(id, record);
}

namespace {

// The drawing-order position of an entity (the sequence number of its display link); 0 without
// one.
uint32_t position_of(ObjectId id) {
  DbObjectFacade* object = object_of_id(id);
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  if (!impl || !(impl->flags() & kObjEntity)) return 0;
  const DisplayLink* link = static_cast<EntityImpl*>(impl)->displayEntry();
  return link ? link->sequence() : 0;
}

bool is_sheet_viewport(ObjectId id) {
  DbObjectFacade* object = object_of_id(id);
  return object && g_viewport_class_desc && is_kind_of(object, g_viewport_class_desc) &&
         g_cursor_hooks.viewport_number && g_cursor_hooks.viewport_number(object) == 1;
}

// The last live entity of a space and its position + 1 (0 for none). In sheet space the sheet's
// own viewport is taken only when nothing else precedes it.
ObjectId last_entity_of_space(ObjectId space, uint32_t* value) {
  *value = 0;
  ObjectIterator iterator;
  start_on_space(&iterator, space, 1);
  ObjectId fallback;
  if (iterator.owner().isNull()) return fallback;  // an empty space (its list is not filed yet)
  for (ObjectId id = iterator.step(1, 1); !id.isNull(); id = iterator.step(1, 1)) {
    if (entity_unreadable(id)) continue;
    if (space == g_sheet_space_block_id && is_sheet_viewport(id)) {
      if (fallback.isNull()) fallback = id;
      continue;
    }
    *value = position_of(id) + 1;
    return id;
  }
  if (!fallback.isNull()) *value = position_of(fallback) + 1;
  return fallback;
}

// Steps the iterator off entities that cannot be read (and erased ones with skip).
void step_past_unreadable(ObjectIterator* iterator, int skip) {
  for (;;) {
    const ObjectId at = iterator_current(iterator);
    if (at.isNull() || iterator->state() != 0) return;
    if (!entity_unreadable(at) && !(skip && entry_is_erased(at))) return;
    if (!iterator_step_entity(iterator, 0, skip)) return;
  }
}

// The first live entity of a space (walk order, erased and unreadable entries passed).
ObjectId first_entity_of_space(ObjectId space) {
  ObjectIterator iterator;
  start_on_space(&iterator, space, 0);
  step_past_unreadable(&iterator, 1);
  return iterator_current(&iterator);
}

// The owner of an entity: the block record for an entity of a space or block definition, the
// complex entity for a sub-entity; null when the id is no entity.
ObjectId entity_owner_id(ObjectId id) {
  DbObjectFacade* object = object_of_id(id);
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  return impl && (impl->flags() & kObjEntity) ? impl->ownerId() : kNullId;
}

}  // namespace

ObjectId last_entity(int must_be_0, int keep_input) {
  TR_ASSERT(must_be_0 == 0);
  TR_ASSERT(!g_model_space_block_id.isNull() && !g_sheet_space_block_id.isNull());
  uint32_t model_value = 0;
  uint32_t sheet_value = 0;
  const ObjectId model = last_entity_of_space(g_model_space_block_id, &model_value);
  const ObjectId sheet = last_entity_of_space(g_sheet_space_block_id, &sheet_value);
  const ObjectId answer = sheet_value >= model_value ? sheet : model;
  if (answer.isNull() && !keep_input && g_cursor_hooks.reset_input_queue) g_cursor_hooks.reset_input_queue();
  return answer;
}

ObjectId entity_after_id(ObjectId id) {
  if (id.isNull()) {
    const ObjectId model = first_entity_of_space(g_model_space_block_id);
    const ObjectId sheet = first_entity_of_space(g_sheet_space_block_id);
    ObjectId answer = sheet;
    if (!model.isNull() && (sheet.isNull() || position_of(model) < position_of(sheet))) answer = model;
    if (answer.isNull()) g_tagged_list_error = kTaggedNoNextEntity;
    return answer;
  }
  const ObjectId block = entity_owner_id(id);
  if (block.isNull()) {
    g_tagged_list_error = kTaggedNotAnEntity;
    return kNullId;
  }
  ObjectIterator iterator;
  if (!is_space(block)) {
    // Inside a block definition or a sequence the walk order alone decides.
    iterator.seek(id);
    iterator_step_entity(&iterator, 0, 1);
    step_past_unreadable(&iterator, 1);
    const ObjectId next = iterator_current(&iterator);
    DbObjectFacade* object = object_of_id(next);
    if (next.isNull() || (object && g_block_end_class_desc && is_kind_of(object, g_block_end_class_desc))) {
      g_tagged_list_error = kTaggedNoNextInBlock;
      return kNullId;
    }
    return next;
  }
  // In a space: follow the chain of consecutive positions while it holds.
  iterator.seek(id);
  ObjectId base = id;
  uint32_t previous = position_of(id);
  ObjectId answer;
  for (;;) {
    iterator_step_entity(&iterator, 0, 0);
    const ObjectId next = iterator_current(&iterator);
    if (next.isNull()) break;
    if (iterator.owner() != block && is_space(iterator.owner())) break;  // into the other space
    if (entity_unreadable(next)) {
      // Its position cannot be read: it is taken to hold the next one, as it was filed.
      ++previous;
      continue;
    }
    const uint32_t position = position_of(next);
    if (position != previous + 1) break;
    previous = position;
    if (!entry_is_erased(next)) {
      answer = next;
      break;
    }
    base = next;
  }
  if (answer.isNull()) {
    // The chain broke or the space ended: search both spaces by position for the entity right
    // after base (an end marker stands for its complex entity).
    DbObjectFacade* base_object = object_of_id(base);
    if (base_object && g_sequence_end_class_desc && is_kind_of(base_object, g_sequence_end_class_desc)) {
      PersistentObject* impl = persistent_impl_of(base_object);
      if (impl && !impl->ownerId().isNull()) base = impl->ownerId();
    }
    const uint32_t base_position = position_of(base);
    const ObjectId base_block = entity_owner_id(base);
    TR_ASSERT(is_space(base_block));
    const ObjectId other = base_block == g_model_space_block_id ? g_sheet_space_block_id : g_model_space_block_id;
    // The other space's recent entities (newest last) give a starting point near base: the
    // newest one at or before base's successor. Entries that left that space are cleared.
    ObjectId* recent = other == g_sheet_space_block_id ? g_recent_sheet_entities : g_recent_model_entities;
    ObjectId start;
    for (int i = kRecentEntities - 1; i >= 0; --i) {
      if (recent[i].isNull()) continue;
      if (entity_owner_id(recent[i]) != other) {
        recent[i] = kNullId;
        continue;
      }
      if (!entity_unreadable(recent[i]) && position_of(recent[i]) <= base_position + 1) {
        start = recent[i];
        break;
      }
    }
    ObjectId candidate;
    if (!start.isNull() && position_of(start) == base_position + 1 && !entry_is_erased(start)) {
      candidate = start;
    } else {
      ObjectIterator search;
      if (start.isNull()) {
        start_on_space(&search, other, 0);
      } else {
        search.seek(start);
      }
      ObjectId passed;
      for (ObjectId at = iterator_current(&search); !at.isNull(); at = iterator_current(&search)) {
        if (is_space(search.owner()) && search.owner() != other) break;  // the space ended
        if (!entry_is_erased(at) && !entity_unreadable(at) && position_of(at) > base_position) {
          candidate = at;
          break;
        }
        if (search.owner() == other) passed = at;
        if (!iterator_step_entity(&search, 0, 1)) break;
      }
      // A search from the space's start leaves the last entity it passed as a starting point
      // for the next one.
      if (start.isNull() && !passed.isNull()) recent[0] = passed;
    }
    answer = candidate;
    if (candidate.isNull() || position_of(candidate) != base_position + 1) {
      ObjectIterator own;
      own.seek(base);
      iterator_step_entity(&own, 0, 1);
      step_past_unreadable(&own, 1);
      // Only an entity of base's own space: the step from its last one goes on into sheet space.
      const ObjectId mine = own.owner() == base_block || !is_space(own.owner()) ? iterator_current(&own) : kNullId;
      if (!mine.isNull() && (candidate.isNull() || position_of(mine) < position_of(candidate))) answer = mine;
    }
  }
  TR_ASSERT(answer.isNull() || !entry_is_erased(answer));
  if (answer.isNull()) g_tagged_list_error = kTaggedNoNextEntity;
  return answer;
}

ObjectId sequence_end_owner_id() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object && g_sequence_end_class_desc && is_kind_of(object, g_sequence_end_class_desc));
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  return impl ? impl->ownerId() : kNullId;
}

int is_usable_entity_id(ObjectId id) {
  DbObjectFacade* object = object_of_id(id);
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  if (!impl || !(impl->flags() & kObjEntity)) return 0;
  const DisplayLink* link = static_cast<EntityImpl*>(impl)->displayEntry();
  return link && link->flags != 0 ? 1 : 0;
}

namespace {

DisplayLink* link_of(ObjectId id) {
  TR_ASSERT((reinterpret_cast<uintptr_t>(id.entry()) & kPositionTagMask) == 0);
  DbObjectFacade* object = object_of_id(id);
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  if (!impl || !(impl->flags() & kObjEntity)) return nullptr;
  return static_cast<EntityImpl*>(impl)->displayEntry();
}

}  // namespace

int load_resident_core_record_links(ObjectId id, EntityCoreRecord* record) {
  const IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  PersistentObject* impl = entry && (entry->flags & kIdResident) && entry->target
                               ? persistent_impl_of(static_cast<DbObjectFacade*>(entry->target))
                               : nullptr;
  const DisplayLink* link = impl && (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl)->displayEntry() : nullptr;
  if (!link || !link->isLong()) return 0;
  *record = EntityCoreRecord{};
  if (link->flags & kLinkInfoFlag) record->flags |= kCoreIndexFlag;
  read_long_link_words(static_cast<const LongDisplayLink*>(link), record);
  return 1;
}

void store_core_record_links(ObjectId id, const EntityCoreRecord* record) {
  DisplayLink* link = link_of(id);
  const int kind = record->flags & kCoreSequenceKindMask;
  if (!link || !link->isLong() || kind > kCoreSequenceComplex) return;
  auto* long_link = static_cast<LongDisplayLink*>(link);
  long_link->word2 = (record->link_a & ~1u) | ((record->flags & kCoreLinkABit) ? 1u : 0u);
  long_link->word3 = (record->link_b & ~1u) | ((record->flags & kCoreLinkBBit) ? 1u : 0u);
  if (record->flags & kCoreIndexFlag) {
    link->flags |= kLinkInfoFlag;
  } else {
    link->flags &= ~kLinkInfoFlag;
  }
}

void entity_extents(ObjectId id, DisplayExtents* extents) { read_link_extents(link_of(id), extents); }

void set_entity_extents(ObjectId id, const DisplayExtents* extents) {
  if (DisplayLink* link = link_of(id)) write_link_extents(link, extents);
}

int free_ext_data_room(ObjectId id) {
  seek_current_entity(id);
  ExtDataItemList items;
  items.source = id;
  const int room = kMaxExtDataBytes - ext_data_item_count(&items);
  free_ext_data_list(&items);
  close_current_entity();
  return room;
}

int check_entity_openable(ObjectId id) {
  TR_ASSERT(!id.isNull());
  DbObjectFacade* object = nullptr;
  const Status opened = open_object_live(&object, id, 0, 0);
  if (opened == StatusOk && object) {
    report_if_failed("close the entity", object->close());
    return 0;
  }
  g_tagged_list_error = kTaggedCannotOpen;
  const char* text = lookup_message(kCursorMessageGroup, kCursorMessageCannotOpen);
  std::printf("%s\n", text && *text ? text : "The entity cannot be opened.");
  return 1;
}

void init_cursor_module() { shared_iterator() = ObjectIterator(); }

void reset_entity_cursor_state() {
  g_borrowed_entity_id = kNullId;
  if (g_current_entity.object && !g_current_entity.object->isWriteEnabled()) g_current_entity.object->close();
  g_current_entity.object = nullptr;
  g_current_entity_id = kNullId;
  g_current_entity_id_shadow = kNullId;
  g_model_space_block_id = kNullId;
  g_sheet_space_block_id = kNullId;
  g_show_spline_frame = 0;
  if (g_detached_entity && g_detached_entity_owned) delete_runtime_object(g_detached_entity);
  g_detached_entity = nullptr;
  g_detached_entity_owned = 0;
  g_saved_detached_id = kNullId;
  g_tagged_list_error = 0;
  g_cursor_hooks = CursorHooks{};
  g_entity_cast_type = nullptr;
  g_entity_cast_answer = false;
  delete g_entity_iterator;
  g_entity_iterator = nullptr;
}
TR_REGISTER_STATE_RESET(reset_entity_cursor_state, kResetRankBridge)

}  // namespace tracery
