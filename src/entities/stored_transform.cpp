#include "entities/stored_transform.h"

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"

namespace tracery {

namespace {

// Numbered from 0 (none) up: has_stored_transform answers with the number.
enum class StoredKind { None, Line, Circle, Arc, Text };

// Only the exact classes: a class derived from one of them keeps fields these do not know.
StoredKind stored_kind_of(const EntityImpl* entity) {
  const DbObjectFacade* facade = entity ? entity->publicObject() : nullptr;
  const RuntimeClass* cls = facade ? facade->isA() : nullptr;
  if (!cls) return StoredKind::None;
  if (cls == g_line_class_desc) return StoredKind::Line;
  if (cls == g_circle_class_desc) return StoredKind::Circle;
  if (cls == g_arc_class_desc) return StoredKind::Arc;
  if (cls == g_text_class_desc) return StoredKind::Text;
  return StoredKind::None;
}

}  // namespace

void StoredTransform::beginModify(EntityImpl* entity) const {
  if (pass_)
    entity->beginPlainModify(*pass_, kUndoKindImage);
  else
    entity->beginModify(1, 1, kUndoKindImage);
}

int has_stored_transform(const EntityImpl* entity) { return static_cast<int>(stored_kind_of(entity)); }

int transform_stored_entity(EntityImpl* entity, StoredTransform& transform) {
  return transform_stored_entity(entity, transform, has_stored_transform(entity));
}

int transform_stored_entity(EntityImpl* entity, StoredTransform& transform, int stored_kind) {
  const auto kind = static_cast<StoredKind>(stored_kind);
  if (kind == StoredKind::None || stored_kind > static_cast<int>(StoredKind::Text)) return 0;
  // Extended data is transformed item by item through the record.
  const RuntimeObject* list = (entity->flags() & kObjHasExtendedData) ? entity->extendedData() : nullptr;
  if (list && !(g_extended_data_is_empty && g_extended_data_is_empty(list))) return 0;
  switch (kind) {
    case StoredKind::Line: return static_cast<LineImpl*>(entity)->transformStored(transform);
    case StoredKind::Circle: return static_cast<CircleImpl*>(entity)->transformStored(transform);
    case StoredKind::Arc: return static_cast<ArcImpl*>(entity)->transformStored(transform);
    case StoredKind::Text: return static_cast<TextImpl*>(entity)->transformStored(transform);
    case StoredKind::None: break;
  }
  return 0;
}

int move_plain_stored_entity(EntityImpl* entity, StoredTransform& transform, const PlainWritePass& pass,
                             int stored_kind, Status* closed) {
  const auto kind = static_cast<StoredKind>(stored_kind);
  // The state openPlainWrite leaves on a plain closed object: open for write alone, with no
  // observers, extended data, undo record or change bits, not new, paged or in construction.
  constexpr uint32_t kNotFused = kObjOpenByte | kObjPageable | kObjNew | kObjFirstClose | kObjChangeBits |
                                 kObjFullUndo | kObjPartialUndo | kObjCancelling | kObjHasObservers |
                                 kObjHasExtendedData | kObjHasUndoRecorder | kObjConstructionBlock;
  const uint32_t flags = entity->flags();
  if ((flags & kNotFused) != kObjWriteOpen || entity->readCount() != 0 || !entity->idEntry() ||
      (kind != StoredKind::Line && kind != StoredKind::Circle && kind != StoredKind::Arc)) {
    if (!transform_stored_entity(entity, transform, stored_kind)) return 0;
    entity->clearFlags(kObjGraphicsModified);
    *closed = entity->closePlainWrite(pass);
    return 1;
  }
  CircleImpl::CircleMapping mapped;
  if (kind != StoredKind::Line && !static_cast<CircleImpl*>(entity)->mapTransformed(transform, &mapped)) return 0;
  // The announcement: with undo recorded, beginModify through the pass (the graphics mark, the
  // entry's mark, the before-image and the modification notice, which no observer hears); else
  // only the entry's mark, the graphics mark being cleared again below.
  const bool recorded = pass.recording && !(flags & (kObjUndoOff | kObjNew | kObjCancelling));
  if (recorded) {
    // Its class was asked for stored_kind: the before-image takes it from the pass.
    pass.member = entity;
    pass.member_class = kind == StoredKind::Line ? g_line_class_desc : kind == StoredKind::Circle ? g_circle_class_desc
                                                                                                 : g_arc_class_desc;
    transform.beginModify(entity);
    pass.member = nullptr;
  } else if (IdEntry* entry = entity->finalIdEntry()) {
    mark_entry_modified(entry);
  }
  switch (kind) {
    case StoredKind::Line: static_cast<LineImpl*>(entity)->storeTransformed(transform); break;
    case StoredKind::Circle: static_cast<CircleImpl*>(entity)->storeTransformed(mapped, transform); break;
    case StoredKind::Arc:
      static_cast<ArcImpl*>(entity)->storeTransformed(mapped, transform);
      static_cast<ArcImpl*>(entity)->storeTurnedAngles(transform);
      break;
    default: break;
  }
  // The core wrote it: the command draws it, so nothing is queued for redraw and closeNotify has
  // nothing to do.
  entity->clearFlags(kObjGraphicsModified);
  // closePlainWrite(pass): its plain write test (the state tested above, which only the undo
  // record may have changed since), the hook, then the undo commit and the rest of the close, or
  // without an undo record and with nothing the hook did to hear of, the quiet end.
  constexpr uint32_t kNotPlainAtClose = kObjOpenByte | kObjNew | kObjPageable | kObjHasObservers |
                                        kObjHasExtendedData | kObjConstructionBlock;
  if ((entity->flags() & kNotPlainAtClose) != kObjWriteOpen || entity->readCount() != 0) {
    *closed = entity->PersistentObject::closePlainWrite(pass);
    return 1;
  }
  Status result = StatusOk;
  if (!(entity->flags() & kObjNoCloseHook)) {
    if (DbObjectFacade* const facade = entity->publicObject()) {
      result = facade->closeHook();
      if (result != StatusOk) {
        const IdEntry* const entry = entity->finalIdEntry();
        if (!(entry && (entry->flags & kIdErased))) {
          *closed = result;
          return 1;
        }
      }
    }
  }
  // With undo recorded: the before-image reserved at the announcement is committed here, as the
  // close's undo commit does first (a reservation handed back meanwhile, or one the commit hands
  // back, leaves the commit to the close).
  PersistentObject* const object = entity;
  if (recorded && g_undo_reserved_owner == object &&
      !(entity->flags() & (kObjTransactionHeld | kObjUndoing | kObjUndoOff)) && commit_reserved_undo_record(object)) {
    entity->clearFlags(kObjFullUndo | kObjPartialUndo);
    if (entity->closeQuietPlainWrite()) {
      *closed = result;
      return 1;
    }
  }
  if (recorded || !entity->closeQuietPlainWrite()) result = entity->closePlainWriteAfterHook(pass, result);
  *closed = result;
  return 1;
}

}  // namespace tracery
