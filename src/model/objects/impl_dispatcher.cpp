#include "model/objects/impl_dispatcher.h"

#include <new>

#include "api/facade.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_impl.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/values/date_time_value.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/object_heap.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Report codes of the class change of the current entity's object.
constexpr Status kReportNoNewObject = 25;
constexpr Status kReportHandOverFailed = 26;
// Report code of an owner that is not open when its owned object is opened.
constexpr Status kReportOwnerClosed = 118;

// A cell value that marks an owned object that cannot be made.
IdEntry* const kRefusedCell = reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(1));

template <class T, class F>
T* object_heap_new(F* facade) {
  void* memory = object_alloc(sizeof(T));
  return memory ? new (memory) T(facade) : nullptr;
}

int derives_from(const RuntimeObject* object, const ClassDescriptor* cls) {
  if (!object || !cls) return 0;
  const RuntimeClass* own = object->isA();
  return own && own->isDerivedFrom(cls) ? 1 : 0;
}

// The run of list members (begin_list_member_run), the last class whose member passed every
// check of create_db_object for an entity while it lasts, and that class's maker (class_maker),
// which makes the next members of the class without the checks or the look-up.
int g_member_run_depth = 0;
const ClassDescriptor* g_member_run_class = nullptr;
ClassCreator g_member_run_maker = nullptr;

// Creates an instance through a descriptor and keeps it only when it is a database object
// (and an entity when asked). *failure says why nothing was made: 230 for a class that has no
// creator in this build, 21 when an object of another kind was made (and destroyed), else 6.
DbObjectFacade* create_db_object(const ClassDescriptor* cls, bool entity_only, Status* failure) {
  *failure = StatusOk;
  if (!class_has_creator(cls)) {
    *failure = StatusClassNotBuilt;
    return nullptr;
  }
  RuntimeObject* made = cls->create();
  if (!made) {
    *failure = StatusOutOfMemory;
    return nullptr;
  }
  const ClassDescriptor* required = entity_only ? g_entity_class_desc : g_db_object_class_desc;
  // What a creator makes answers the class it was made for: a class registered below the
  // required one is a database object (as the loader takes it), which spares the dynamic_cast.
  DbObjectFacade* object = nullptr;
  if (made->isA() == cls && cls->isDerivedFrom(required)) {
    object = static_cast<DbObjectFacade*>(made);
  } else {
    object = dynamic_cast<DbObjectFacade*>(made);
    if (object && !kind_cast(made, required)) object = nullptr;
  }
  if (object && entity_only && !object->asEntityFacade()) object = nullptr;
  if (!object) {
    *failure = StatusWrongClass;
    delete_runtime_object(made);
  }
  if (object && entity_only && g_member_run_depth > 0 && made->isA() == cls) {
    if (ClassCreator maker = class_maker(cls)) {
      g_member_run_class = cls;
      g_member_run_maker = maker;
    }
  }
  return object;
}

}  // namespace

// ---- The dispatcher ---------------------------------------------------------------------

RuntimeObject* ImplDispatcher::implOfForWrite(Facade* facade) { return impl_of(facade); }

RuntimeObject* ImplDispatcher::implOf(Facade* facade) { return impl_of(facade); }

void ImplDispatcher::bind(Facade* facade, RuntimeObject* impl) { bind_impl(facade, impl); }

void ImplDispatcher::deleteImpl(RuntimeObject* impl) { delete_runtime_object(impl); }

PersistentObject* ImplDispatcher::createDbObject(DbObjectFacade* facade) {
  return object_heap_new<PersistentObject>(facade);
}

EntityImpl* ImplDispatcher::createEntity(EntityFacade* facade) { return object_heap_new<EntityImpl>(facade); }

DatabaseImpl* ImplDispatcher::createDatabase(DatabaseFacade* facade) {
  return new_runtime_object<DatabaseImpl>(facade);
}

DateTimeImpl* ImplDispatcher::createDateTime() { return new_runtime_object<DateTimeImpl>(); }

RuntimeObject* impl_of(const Facade* facade) { return facade ? facade->heldImpl() : nullptr; }

// ---- The core-type class map ------------------------------------------------------------

namespace {

// class_for_core_type's answer, inline where an entity is made.
[[gnu::always_inline]] inline ClassDescriptor* class_of_record(const EntityRecord& record) {
  switch (record.type) {
    case kCoreLine: return g_line_class_desc;
    case kCorePoint: return g_point_class_desc;
    case kCoreCircle: return g_circle_class_desc;
    case kCoreShape: return g_shape_class_desc;
    case kCoreText: return g_text_class_desc;
    case kCoreArc: return g_arc_class_desc;
    case kCoreFilledQuad: return g_filled_quad_class_desc;
    case kCoreFilledQuadVariant: return g_filled_quad_variant_class_desc;
    case kCoreBlockBegin: return g_block_begin_class_desc;
    case kCoreBlockEnd: return g_block_end_class_desc;
    case kCoreBlockReference:
      return record.column_count > 0 || record.row_count > 0 ? g_block_array_reference_class_desc
                                                              : g_block_reference_class_desc;
    case kCoreAttributeDefinition: return g_attribute_definition_class_desc;
    case kCoreAttribute: return g_attribute_class_desc;
    case kCoreSequenceEnd: return g_sequence_end_class_desc;
    case kCorePolyline: {
      const uint8_t flags = record.polyline_flags;
      if (flags & 0x40) return g_polyface_mesh_class_desc;
      if (flags & 0x10) return g_polygon_mesh_class_desc;
      if (flags & 0x08) return g_polyline3d_class_desc;
      return g_polyline_class_desc;
    }
    case kCoreVertex: {
      const uint8_t flags = record.vertex_flags;
      if (flags & 0x80) return flags & 0x40 ? g_polyface_mesh_vertex_class_desc : g_polyface_face_record_class_desc;
      if (flags & 0x40) return g_polygon_mesh_vertex_class_desc;
      if (flags & 0x20) return g_polyline3d_vertex_class_desc;
      return g_polyline_vertex_class_desc;
    }
    case kCoreFace3d: return g_face3d_class_desc;
    case kCoreDimension:
      switch (static_cast<int16_t>(static_cast<uint16_t>(record.dimension_type) & 0xff0fu)) {
        case 0: return g_rotated_dimension_class_desc;
        case 1: return g_aligned_dimension_class_desc;
        case 2: return g_two_line_angular_dimension_class_desc;
        case 3: return g_diameter_dimension_class_desc;
        case 4: return g_radius_dimension_class_desc;
        case 5: return g_three_point_angular_dimension_class_desc;
        case 6: return g_ordinate_dimension_class_desc;
        default: return nullptr;
      }
    case kCoreViewport: return g_viewport_class_desc;
    default: return nullptr;
  }
}

}  // namespace

ClassDescriptor* class_for_core_type() { return class_of_record(g_current_entity); }

namespace {

// A made entity filled from the record (a failed fill is reported; the entity stays made): 0.
[[gnu::always_inline]] inline Status fill_made_entity(EntityFacade** out, DbObjectFacade* made) {
  auto* entity = static_cast<EntityFacade*>(made);
  *out = entity;
  const Status filled = static_cast<PersistentObject*>(entity->heldImpl())->loadFromCoreRecord();
  if (filled != StatusOk) check_call_result("loadFromCoreRecord()", __FILE__, __LINE__, status_text(filled));
  return StatusOk;
}

// An entity of the class that could not be made, reported: out null, the status.
[[gnu::noinline]] Status report_unmade_entity(EntityFacade** out, const ClassDescriptor* cls, Status status) {
  report_formatted("core entity type %d, class %s: %s", g_current_entity.type, cls->name(), status_text(status));
  *out = nullptr;
  return status;
}

// make_entity_object for a class other than the run's.
[[gnu::noinline]] Status make_entity_object_apart(EntityFacade** out, bool list_member, ClassDescriptor* cls) {
  if (!cls) {
    report_formatted("core entity type %d: %s", g_current_entity.type, status_text(StatusWrongClass));
    *out = nullptr;
    return StatusWrongClass;
  }
  Status status = StatusOk;
  if (list_member) ++g_objects_built_for_reading;
  DbObjectFacade* made = create_db_object(cls, true, &status);
  if (list_member) --g_objects_built_for_reading;
  if (!made) return report_unmade_entity(out, cls, status);
  return fill_made_entity(out, made);
}

template <bool kListMember>
Status make_entity_object(EntityFacade** out) {
  ClassDescriptor* cls = class_of_record(g_current_entity);
  if (cls && cls == g_member_run_class) [[likely]] {
    // A class that passed the checks in this run makes what it made then.
    if (kListMember) ++g_objects_built_for_reading;
    auto* made = static_cast<DbObjectFacade*>(g_member_run_maker());
    if (kListMember) --g_objects_built_for_reading;
    if (!made) [[unlikely]]
      return report_unmade_entity(out, cls, StatusOutOfMemory);
    return fill_made_entity(out, made);
  }
  return make_entity_object_apart(out, kListMember, cls);
}

}  // namespace

Status new_entity_object(EntityFacade** out) { return make_entity_object<false>(out); }

Status new_list_member_object(EntityFacade** out) { return make_entity_object<true>(out); }

void begin_list_member_run() { ++g_member_run_depth; }

void end_list_member_run() {
  TR_ASSERT(g_member_run_depth > 0);
  if (g_member_run_depth > 0 && --g_member_run_depth == 0) {
    g_member_run_class = nullptr;
    g_member_run_maker = nullptr;
  }
}

void reset_list_member_run_state() {
  g_member_run_depth = 0;
  g_member_run_class = nullptr;
  g_member_run_maker = nullptr;
}
TR_REGISTER_STATE_RESET(reset_list_member_run_state, kResetRankDataModel)

Status update_entity_object_class(DbObjectFacade** holder) {
  DbObjectFacade* object = holder ? *holder : nullptr;
  if (!object || !object->persistentImpl()) {
    report_object_error(StatusNullId, object);
    return StatusNullId;
  }
  ClassDescriptor* cls = class_for_core_type();
  if (cls && cls != object->isA()) {
    Status failure = StatusOk;
    DbObjectFacade* replacement = create_db_object(cls, false, &failure);
    if (!replacement) {
      report_object_error(kReportNoNewObject, object);
      return failure;
    }
    // The undo of the change gives the id back to an object of the old class with the old
    // image: the old object's image is committed as a hand-over record before it goes.
    PersistentObject* old_state = object->persistentImpl();
    if (old_state->isRecording() && !(old_state->flags() & kObjUndoing)) {
      if (old_state->undoState() == 0) old_state->startUndoRecord(1, kUndoKindHandOver);
      if (old_state->undoState() != 0) {
        old_state->setUndoKind(kUndoKindHandOver, 1);
        old_state->commitUndoRecord();
      }
    }
    Status handed = object->transferIdentityTo(replacement, 1);
    if (handed != StatusHandedOver) {
      report_object_error(kReportHandOverFailed, object);
      delete_runtime_object(replacement);
      return handed != StatusOk ? handed : StatusHandOverRefused;
    }
    if (auto* entity = dynamic_cast<EntityImpl*>(replacement->persistentImpl())) {
      Status taken = entity->takeOverFrom(object);
      if (taken != StatusOk) check_call_result("takeOverFrom(object)", __FILE__, __LINE__, status_text(taken));
    }
    *holder = replacement;
    delete_runtime_object(object);
    object = replacement;
  }
  return object->persistentImpl()->loadFromCoreRecord();
}

int load_core_record_from_object(DbObjectFacade* object) {
  PersistentObject* impl = persistent_impl_of(object);
  TR_ASSERT(impl);
  return impl ? impl->storeToCoreRecord() : 0;
}

int is_polyline_kind(const RuntimeObject* facade) {
  return derives_from(facade, g_polyline_class_desc) || derives_from(facade, g_polyline3d_class_desc) ||
         derives_from(facade, g_polyface_mesh_class_desc) || derives_from(facade, g_polygon_mesh_class_desc);
}

int is_subentity_kind(const RuntimeObject* facade) {
  return derives_from(facade, g_vertex_class_desc) || derives_from(facade, g_polyface_face_record_class_desc) ||
         derives_from(facade, g_attribute_class_desc);
}

int is_marker_entity(const RuntimeObject* facade) {
  return derives_from(facade, g_sequence_end_class_desc) || derives_from(facade, g_block_end_class_desc) ||
         derives_from(facade, g_block_begin_class_desc);
}

DatabaseFacade* new_database_facade() {
  void* memory = object_new(sizeof(DatabaseFacade));
  if (!memory) return nullptr;
  auto* database = new (memory) DatabaseFacade(1);
  if (!database->heldImpl()) {
    database->deleteObject(1);
    return nullptr;
  }
  return database;
}

Status open_or_create_owned(DbObjectFacade** out, ObjectId* cell, DbObjectFacade* owner, ObjectId owner_id,
                            ClassDescriptor* cls, int mode) {
  if (owner_id.isNull()) return StatusNoDatabase;
  DbObjectFacade* owner_object = nullptr;
  Status resolved = resolve_id(owner_id.entry(), &owner_object);
  if (resolved == StatusOk && !owner_object) resolved = StatusNoObject;
  if (resolved != StatusOk)
    check_call_result("resolve_id(owner_id.entry(), &owner_object)", __FILE__, __LINE__, status_text(resolved));
  PersistentObject* owner_state = persistent_impl_of(owner_object);
  if (!owner_state || !owner_state->isOpen()) report_object_error(kReportOwnerClosed, owner_object);
  if (mode == 1) {
    if (!owner_state || !owner_state->isWriteEnabled()) return StatusOwnerNotOpenForWrite;
  } else if (!owner_state || !owner_state->isOpen()) {
    return StatusOwnerNotOpen;
  }
  if (!cell || cell->entry() == kRefusedCell) return StatusMissingArgument;
  if (cell->isNull()) {
    PersistentObject* owner_impl = persistent_impl_of(owner);
    TR_ASSERT(owner && owner_impl);
    if (!owner_impl) return StatusMissingArgument;
    Status failure = StatusOk;
    DbObjectFacade* object = create_db_object(cls, false, &failure);
    if (!object) return failure;
    int position = 0;
    Status added = owner_impl->ownedObjectPosition(&position);
    if (added == StatusOk) added = owner_impl->addOwnedObject(position, object, cell);
    if (added != StatusOk) {
      check_call_result("addOwnedObject(position, object, cell)", __FILE__, __LINE__, status_text(added));
      delete_runtime_object(object);
      return added;
    }
    PersistentObject* impl = object->persistentImpl();
    if (auto* entity = dynamic_cast<EntityImpl*>(impl)) {
      // A sequence end belongs to an entity owner only; other owned entities to their owner.
      DbObjectFacade* link = owner;
      if (derives_from(object, g_sequence_end_class_desc) && !(owner_impl->flags() & kObjEntity)) link = nullptr;
      entity->setOwnerObject(link);
    }
    impl->setOwnerId(owner_id);
    Status closed = object->close();
    if (closed != StatusOk) check_call_result("object->close()", __FILE__, __LINE__, status_text(closed));
  }
  return open_object_live(out, *cell, mode, 1);
}

}  // namespace tracery
