#include "bridge/entity_writeback.h"

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/polyline_vertex.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/deep_clone.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "store/class_descriptors.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// Modified-kind word of an entity change, as the command loop counts changes.
constexpr uint32_t kModifiedEntities = 1;
// The event told to external applications when an entity is erased.
constexpr int kEventEntityErased = 4;
// The sheet's own viewport.
constexpr int kSheetViewportNumber = 1;

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// The current object is open for read only, as the cursor keeps it, unless it keeps its write
// access: a downgrade then has nothing to do.
void check_read_only(DbObjectFacade* object) {
  if (object->isWriteEnabled()) return;
  const Status downgraded = object->downgradeOpen();
  TR_ASSERT(downgraded == StatusNotOpenForWrite);
}

// The upgrade the core makes: the internal-open flag marks it while it runs.
void upgrade_marked(DbObjectFacade* object) {
  PersistentObject* impl = object->persistentImpl();
  if (impl) impl->setFlags(kObjInternalOpen);
  report_if_failed("upgradeOpen()", object->upgradeOpen());
  if (impl) impl->clearFlags(kObjInternalOpen);
}

void core_write_done(DbObjectFacade* object) {
  if (EntityFacade* entity = object ? object->asEntityFacade() : nullptr)
    report_if_failed("changeNotice(0)", entity->changeNotice(0));
}

ObjectId id_of(const DbObjectFacade* object) {
  ObjectId id;
  return object ? *object->objectId(&id) : kNullId;
}

int lies_in_sheet_space(DbObjectFacade* object) {
  if (id_of(object).isNull()) return in_sheet_space();
  PersistentObject* impl = object->persistentImpl();
  TR_ASSERT(impl && (impl->flags() & kObjEntity) && impl->isWriteEnabled());
  const ObjectId owner = impl ? impl->ownerId() : kNullId;
  return !owner.isNull() && owner == g_sheet_space_block_id ? 1 : 0;
}

}  // namespace

// ---- Write-back ----------------------------------------------------------------------------

namespace {

// The write-back proper, on the current object open for write; the object that holds the
// entity afterwards (another one when the record selected another class). in_model: the caller
// knows that the entity lies in model space.
DbObjectFacade* write_back_open_entity(DbObjectFacade* object, bool in_model) {
  DbObjectFacade* holder = object;
  report_if_failed("update_entity_object_class(&holder)", update_entity_object_class(&holder));
  if (holder != object) g_current_entity.object = holder;
  const int wanted = g_current_entity.sheet_space ? 1 : 0;
  if ((in_model ? 0 : lies_in_sheet_space(holder)) != wanted) {
    report_if_failed("move_entity_to_space", move_entity_to_space(holder, wanted));
    TR_ASSERT(lies_in_sheet_space(holder) == wanted);
  }
  core_write_done(holder);
  return holder;
}

}  // namespace

void update_current_entity_in_place(int keep_readable) {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object && object->isWriteEnabled());
  if (!object) return;
  // Made current so from model space only (make_entity_current_for_write).
  DbObjectFacade* holder = write_back_open_entity(object, true);
  if (keep_readable) {
    report_if_failed("downgradeOpen()", holder->downgradeOpen());
    return;
  }
  report_if_failed("close()", holder->close());
  g_current_entity.object = nullptr;
  g_current_entity_id = kNullId;
}

void update_current_entity() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  check_read_only(object);
  upgrade_marked(object);
  DbObjectFacade* holder = write_back_open_entity(object, false);
  report_if_failed("downgradeOpen()", holder->downgradeOpen());
}

void update_current_vertex() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  if (g_current_entity.type != kCoreVertex || object->isA() != g_polyline_vertex_class_desc ||
      (g_current_entity.extended_data_flags & kCoreExtendedDataChanged)) {
    update_current_entity();
    return;
  }
  check_read_only(object);
  upgrade_marked(object);
  PolylineVertexImpl* vertex = static_cast<PolylineVertexFacade*>(object)->vertexImpl();
  if (vertex) report_if_failed("loadOwnFieldsFromCoreRecord()", vertex->loadOwnFieldsFromCoreRecord());
  core_write_done(object);
  report_if_failed("downgradeOpen()", object->downgradeOpen());
}

void update_current_entity_thunk() { update_current_entity(); }

PolylineVertexImpl* begin_vertex_setter_write(ObjectId id, DbObjectFacade** object) {
  *object = nullptr;
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  if (!entry || (entry->flags & kIdErased)) return nullptr;
  DbObjectFacade* found = nullptr;
  if (resolve_id(id.entry(), &found) != StatusOk || !found) return nullptr;
  PersistentObject* impl = persistent_impl_of(found);
  // Observers hear of the upgrade the cursor's road makes: a vertex with observers takes that road.
  if (!impl || found->isA() != g_polyline_vertex_class_desc || (impl->flags() & kObjHasObservers)) return nullptr;
  // The entity being open already (for read by another holder, or for write) refuses the open.
  DbObjectFacade* opened = nullptr;
  if (open_by_id(id.entry(), &opened, 1, 1, 1) != StatusOk) return nullptr;
  TR_ASSERT(opened == found);
  *object = opened;
  return static_cast<PolylineVertexFacade*>(opened)->vertexImpl();
}

void end_vertex_setter_write(DbObjectFacade* object) {
  if (!object) return;
  core_write_done(object);
  report_if_failed("close()", object->close());
}

Status move_entity_to_space(DbObjectFacade* object, int sheet) {
  PersistentObject* impl = object ? object->persistentImpl() : nullptr;
  if (!impl) return StatusNullObject;
  const ObjectId id = id_of(object);
  const ObjectId from = impl->ownerId();
  const ObjectId to = sheet ? g_sheet_space_block_id : g_model_space_block_id;
  if (id.isNull() || to.isNull()) return StatusNullId;
  if (from == to) return StatusOk;
  // The entity is unlinked while it is open for read only: the list opens it to change its links.
  const bool was_writable = object->isWriteEnabled() != 0;
  DbObjectFacade* old_owner = nullptr;
  Status status = open_object(&old_owner, from, 1, 0);
  if (status != StatusOk) return status;
  BlockRecordImpl* old_block = block_record_impl_of(old_owner);
  if (!old_block) {
    old_owner->close();
    return StatusUnexpectedClass;
  }
  if (was_writable) report_if_failed("downgradeOpen()", object->downgradeOpen());
  status = old_block->removeEntity(id);
  report_if_failed("old_owner->close()", old_owner->close());
  if (was_writable) upgrade_marked(object);
  if (status != StatusOk) return status;
  DbObjectFacade* new_owner = nullptr;
  status = open_object(&new_owner, to, 1, 0);
  if (status != StatusOk) return status;
  BlockRecordImpl* new_block = block_record_impl_of(new_owner);
  status = new_block ? new_block->linkEntity(object) : StatusUnexpectedClass;
  report_if_failed("new_owner->close()", new_owner->close());
  return status;
}

// ---- Erase and restore ---------------------------------------------------------------------

void erase_current_entity(int sign, int drop_display, int force) {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  check_read_only(object);
  TR_ASSERT(g_current_entity_id == g_current_entity_id_shadow);
  if (object->isErased()) return;
  TR_ASSERT(g_current_entity.type > 0);
  TR_ASSERT(!is_kind_of(object, g_sequence_end_class_desc));
  if (g_bridge_program_hooks.notify_event) g_bridge_program_hooks.notify_event(kEventEntityErased, g_current_entity_id_shadow);
  const bool sheet_viewport = !force && core_tiled_mode() == 0 && g_cursor_hooks.viewport_number &&
                              is_kind_of(object, g_viewport_class_desc) &&
                              g_cursor_hooks.viewport_number(object) == kSheetViewportNumber;
  if (!sheet_viewport) {
    TR_ASSERT(g_current_entity.type != kCoreVertex);
    forget_target_complex(&g_space_append_target, object);
    upgrade_marked(object);
    report_if_failed("erase(1)", object->erase(1));
    core_write_done(object);
    report_if_failed("downgradeOpen()", object->downgradeOpen());
    g_current_entity_core.flags |= kCoreErased;
    g_current_entity.type = static_cast<int16_t>(-g_current_entity.type);
    if (sign >= 0) {
      if (g_bridge_program_hooks.erase_entity_display)
        g_bridge_program_hooks.erase_entity_display(g_current_entity_id, drop_display);
      if (g_bridge_program_hooks.reindex_current_entity) g_bridge_program_hooks.reindex_current_entity();
    }
  }
  mark_drawing_modified_by_bridge(kModifiedEntities);
}

void erase_current_entity_dropping_display() { erase_current_entity(0, 1, 0); }
void erase_current_entity_dropping_display_1() { erase_current_entity(1, 1, 0); }
void erase_current_entity_keeping_display() { erase_current_entity(1, 0, 0); }
void erase_current_entity_forced() { erase_current_entity(0, 1, 1); }

void erase_current_entity_plain() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  reread_current_entity();
  upgrade_marked(object);
  report_if_failed("erase(1)", object->erase(1));
  core_write_done(object);
  report_if_failed("downgradeOpen()", object->downgradeOpen());
  g_current_entity_core.flags |= kCoreErased;
  if (g_current_entity.type > 0) g_current_entity.type = static_cast<int16_t>(-g_current_entity.type);
  mark_drawing_modified_by_bridge(kModifiedEntities);
}

void restore_current_entity() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  TR_ASSERT(object->isErased() && g_current_entity.type < 0 && (g_current_entity_core.flags & kCoreErased));
  upgrade_marked(object);
  report_if_failed("erase(0)", object->erase(0));
  core_write_done(object);
  report_if_failed("downgradeOpen()", object->downgradeOpen());
  g_current_entity_core.flags &= static_cast<uint8_t>(~kCoreErased);
  if (g_current_entity.type < 0) g_current_entity.type = static_cast<int16_t>(-g_current_entity.type);
  // Restored: the spatial index takes it out of the erased entities.
  if (g_bridge_program_hooks.reindex_current_entity) g_bridge_program_hooks.reindex_current_entity();
}

// ---- Object writes -------------------------------------------------------------------------

void begin_current_object_write() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(!g_detached_entity && object && id_of(object) == g_current_entity_id);
  if (!object) return;
  upgrade_marked(object);
}

void end_current_object_write() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(!g_detached_entity && object && id_of(object) == g_current_entity_id);
  if (!object) return;
  core_write_done(object);
  report_if_failed("downgradeOpen()", object->downgradeOpen());
}

void replace_current_object(DbObjectFacade* replacement) {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object && replacement);
  if (!object || !replacement) return;
  upgrade_marked(object);
  const Status handed = object->handOverTo(replacement, 1);
  TR_ASSERT(handed == StatusHandedOver);
  if (handed != StatusHandedOver) {
    report_if_failed("downgradeOpen()", object->downgradeOpen());
    return;
  }
  delete_runtime_object(object);
  g_current_entity.object = replacement;
  report_if_failed("downgradeOpen()", replacement->downgradeOpen());
}

// ---- Detached entity -----------------------------------------------------------------------

void set_current_entity_object(DbObjectFacade* object, int owned) {
  TR_ASSERT(object);
  if (!object) return;
  close_current_entity();
  g_current_entity.type = static_cast<int16_t>(load_core_record_from_object(object));
  g_detached_entity = object;
  g_detached_entity_owned = owned;
  g_current_entity.object = object;
  g_current_entity.id = kNullId;
  g_current_entity_id = kNullId;
}

void detach_current_entity() {
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(!g_detached_entity && object && id_of(object) == g_current_entity_id);
  TR_ASSERT(g_current_entity.type == kCoreObjectOnly);
  if (!object) return;
  // A class that copies itself gives its own copy; any other is copied as a clone copies it.
  auto* copy = dynamic_cast<DbObjectFacade*>(object->clone());
  if (!copy) report_if_failed("copy_object_detached(object, &copy)", copy_object_detached(object, &copy));
  TR_ASSERT(copy);
  if (!copy) return;
  set_current_entity_object(copy, 1);
}

void detach_or_close_current_entity() {
  TR_ASSERT(!g_current_entity_id.isNull());
  g_saved_detached_id = g_current_entity_id;
  if (g_current_entity.type == kCoreObjectOnly) {
    detach_current_entity();
  } else if (g_current_entity.type != kCoreSequenceEnd) {
    close_current_entity();
  }
}

ObjectId saved_detached_id() {
  TR_ASSERT(!g_saved_detached_id.isNull());
  return g_saved_detached_id;
}

Status drop_detached_entity() {
  TR_ASSERT(g_detached_entity && g_detached_entity == g_current_entity.object && g_current_entity_id.isNull());
  if (g_detached_entity && g_detached_entity_owned) delete_runtime_object(g_detached_entity);
  g_detached_entity = nullptr;
  g_detached_entity_owned = 0;
  g_current_entity.object = nullptr;
  g_saved_detached_id = kNullId;
  return StatusOk;
}

}  // namespace tracery
