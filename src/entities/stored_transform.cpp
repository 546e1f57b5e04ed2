#include "entities/stored_transform.h"

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "objectdb/entity_impl.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"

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

}  // namespace tracery
